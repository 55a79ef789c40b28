#pragma once

#include <QString>
#include <QStringList>

class AppSettings;
class DictationController;
class EngineReadiness;
class KeyStore;

// The French notice a normal start prints on standard error: the key to hold,
// where the journal is, and what dictation still lacks.
namespace StartupNotice {

struct Situation
{
    QString keyLabel;       // "Ctrl droit"
    bool toggles = false;   // a desktop shortcut of the user's toggles the dictation instead
    QString journal;        // the journal's path
    bool cloudKey = false;  // an OpenRouter key is stored or in the environment
    bool hosted = false;    // a hosted service is configured
    bool localChat = false; // a local chat server answered
    bool localSpeech = false;  // on-device recognition can transcribe now
    bool speechServer = false; // ... through the server at localSpeechUrl
    bool localSpeechLate = false; // that server did not answer in time
    QString localChatUrl;
    QString localSpeechUrl;
    QString speechModelMissing; // what to say when it cannot, without a server
    // In a Wayland session where holding the key would not dictate as said:
    // what to do instead, and the lines for the compositor (may be empty).
    QString gapAdvice;
    QString bindingAdvice;
};

// The lines of the notice for `situation`.
QStringList lines(const Situation &situation);

// Looks at `keys` and asks the local servers (off the main thread's way), which
// `readiness` then hears again, and prints the notice. Returns at once.
void print(AppSettings *settings, KeyStore *keys, EngineReadiness *readiness, DictationController *controller);

} // namespace StartupNotice
