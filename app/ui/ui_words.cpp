#include "app/ui/ui_words.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velto::app::ui {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

constexpr auto kEnglish = std::to_array<Entry>({
    {"dictation.micGone", "Microphone disconnected – recording ended"},
    {"dictation.locked", "PC locked – recording ended, text is in Recent dictations"},
    {"dictation.noSound", "No sound. Is the microphone on?"},
    {"dictation.notHeard", "Didn't catch that. Try again."},
    {"dictation.notCopied", "Couldn't paste – the text is in Recent dictations"},
    {"dictation.kept", "The recording is kept – you can try again on the velto page."},
    {"dictation.keptEarlier",
     "The earlier, longer recording is kept instead – you can try it again on the velto page."},
    {"dictation.keptForConsent", "The recording stays on this PC and becomes text once you agree on the velto page."},
    {"dictation.retried", "Text is in Recent dictations"},
    {"update.installing", "Updating velto – it restarts in a moment…"},
    {"error.signInNeeded", "Sign in to continue."},
    {"error.signInFirst", "You were signed out. Sign in again."},
    {"error.consentRequired", "Needs cloud processing, which is off for your account."},
    {"error.quota", "Minutes used up"},
    {"error.quotaDaily", "You've reached your daily limit"},
    {"error.quotaUsage", "A usage limit has been reached"},
    {"error.busy", "velto is busy – try again in a moment"},
    {"error.offline", "Couldn't reach velto. Try again in a moment."},
    {"error.micPrivacy",
     "Windows is keeping the microphone from velto, or it is muted. Turn on Settings > Privacy & security > Microphone "
     "> “Let desktop apps access your microphone”, or ask your IT."},
    {"error.micInUse", "Another app has taken the microphone for itself. Close it, or turn off its exclusive mode."},
    {"error.microphone", "Can't open the microphone"},
    {"error.noMicrophone", "No microphone found"},
    {"error.speechModel", "Speech recognition is missing. Reinstall velto with the full installer. Nothing was sent."},
    {"error.speechProcessor",
     "Local speech isn't available on this processor. Choose “Through the velto server” under Speech recognition in "
     "the settings. Nothing was sent so far."},
    {"error.speechEngine", "This PC couldn't write the text. Try again. Nothing was sent."},
    {"error.transcription", "Something went wrong. Try again."},
    {"signin.homed", "This account belongs to another velto server"},
    {"pasteLast.nothing", "No dictation to paste yet"},
    {"idle.record", "Record note"},
    {"idle.micAndSound", "Mic and call audio"},
    {"idle.micOnly", "Mic only"},
    {"idle.openNote", "Open the note when recording starts"},
    {"idle.meetingSettings", "Meeting settings…"},
    {"network.certificate",
     "velto can't trust its secure connection. Check this PC's date and time. If they are right, the network is "
     "changing the connection: ask IT to allow {host}."},
    {"network.proxyAuth",
     "Your network's proxy wants a sign-in that velto can't give. Ask IT to allow {host} without it."},
    {"network.refused", "This network blocks velto. Ask IT to allow {host}."},
    {"voiceEdit.understanding", "Working out what to change…"},
    {"voiceEdit.rewriting", "Rewriting…"},
    {"voiceEdit.rewritingCloud", "Rewriting in the velto cloud…"},
    {"voiceEdit.done", "Changed – Ctrl+Z undoes it"},
    {"voiceEdit.unchanged", "Already good: nothing to change"},
    {"voiceEdit.didNotHear", "velto didn't catch that. Hold the keys and say what to change."},
    {"voiceEdit.nothingSelected", "Select some text first, then hold the voice edit keys."},
    {"voiceEdit.secureField", "velto does not edit password fields."},
    {"voiceEdit.tooLong", "That text is too long to edit by voice."},
    {"voiceEdit.noModel",
     "Voice editing needs a model: start Ollama on this PC, or allow the velto cloud in velto's settings."},
    {"voiceEdit.cloudQuestion", "Voice editing: decide on velto's page whether the velto cloud may rewrite your text."},
    {"voiceEdit.localQuestion",
     "Voice editing: decide on velto's page whether the model on this PC may have your text."},
    {"voiceEdit.changedAddress",
     "The result switched between Sie and du, so velto kept your text. Say it again or ask for it explicitly."},
    {"voiceEdit.addedEmoji", "The result added emojis, so velto kept your text."},
    {"voiceEdit.appChanged", "You switched windows, so velto kept your text."},
    {"voiceEdit.unusable", "The model's answer was not usable. Nothing changed."},
    {"voiceEdit.remote",
     "In a remote session velto can't read the selection without changing the other computer's clipboard. Nothing "
     "changed."},
    {"voiceEdit.liveCopy",
     "Something copied from Excel or Office is waiting on the clipboard, and velto leaves it alone. Paste it first or "
     "press Esc in Excel, then try again."},
    {"voiceEdit.failed", "Could not edit the text. Nothing changed."},
    {"voiceEdit.notAllowed", "Your workspace doesn't allow this. Nothing changed."},
    {"voiceEdit.busy", "velto is still writing a dictation – try again in a moment"},
    {"voiceEdit.private",
     "That came from a password manager or is marked private. velto sends it nowhere. Nothing changed."},
    {"voiceEdit.terminal",
     "Select some text first. In a terminal velto never presses Ctrl+C: that would stop the running command."},
    {"voiceEdit.leftOnClipboard",
     "You had moved on, so velto replaced nothing. The result is on the clipboard – Ctrl+V pastes it."},
    {"signOut.stillSignedIn", "You're still signed in on this PC as {account}. Open velto to sign out here too."},
    {"signin.noBrowser", "velto could not open your browser to sign in."},
    {"signin.address", "You sign in through your workspace: enter your work email address on the velto page."},
});

}  // namespace

std::optional<std::string_view> text(std::string_view /*language*/, std::string_view key) {
    const auto at = std::ranges::find(kEnglish, key, &Entry::first);
    if (at == kEnglish.end()) return std::nullopt;
    return at->second;
}

std::string text_or_key(std::string_view language, std::string_view key) {
    return std::string(text(language, key).value_or(key));
}

}  // namespace velto::app::ui
