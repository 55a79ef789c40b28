#pragma once

#include "model/SettingsTypes.h"

// Which engine serves each text of a dictation. The user's choice of this
// computer holds for every text that comes from it: a rewrite chosen on the
// computer keeps the translation and the voice commands there too, where the
// cloud would otherwise serve them whatever the engine.
namespace EngineChoice {

enum class Work { Transcription, Rewrite, Translation, Command };

struct Chosen
{
    TranscriptionEngine transcription = TranscriptionEngine::Gemini;
    RewriteEngine rewrite = RewriteEngine::OpenRouter;
};

// True when `work` must stay on this computer: the on-device engine alone, and
// nothing goes to the cloud when it does not answer.
bool onDevice(Work work, Chosen chosen);

} // namespace EngineChoice
