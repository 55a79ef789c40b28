/*
 * Decides whether a piece of work stays on this computer: transcription follows the transcription
 * engine, and everything else follows the rewrite engine.
 */
#include "engines/EngineChoice.h"

namespace EngineChoice {

bool onDevice(Work work, Chosen chosen)
{
    switch (work) {
    case Work::Transcription:
        return chosen.transcription == TranscriptionEngine::Local;
    case Work::Rewrite:
    case Work::Translation:
    case Work::Command:
        return chosen.rewrite == RewriteEngine::Local;
    }
    return false;
}

} // namespace EngineChoice
