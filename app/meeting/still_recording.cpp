#include "app/meeting/still_recording.h"

#include "app/meeting/control.h"
#include "app/meeting/stop.h"
#include "app/notify/deep_links.h"
#include "app/notify/still_question.h"
#include "core/audio/quiet_watch.h"
#include "core/base/log.h"
#include "core/settings/settings.h"

namespace velto::app::meeting {

void ask_still_recording(state::AppState& state, MeetingUi& ui, const std::string& recording_id,
                         platform::RandomSource& random) {
    ui.show_notice("still.question");
    notify::StillQuestion question;
    if (state.settings) {
        std::lock_guard lk(state.settings->lock);
        question.notifications_on = state.settings->record.notificationsOn;
    }
    if (auto user = state.session ? state.session->signed_in_user() : std::nullopt) question.person = user->id;
    question.question = ui.text("still.question");
    question.end = ui.text("still.end");
    question.keep_going = ui.text("still.keepGoing");
    auto asked = notify::ask_still_recording(recording_id, question, random);
    if (!asked) {
        if (question.notifications_on) ui.notify_key("still.question");
        return;
    }
    ui.track("screen_viewed", {{"screen", "still_recording"}});
    auto& watch = core::audio::quiet_watch();
    std::lock_guard lk(watch.mu);
    watch.watch.set_question(asked->recording_id, asked->owner, asked->ask_id);
}

void still_recording_clicked(const Starter& s, const std::vector<std::string>& args,
                             const std::function<void()>& open_app_window) {
    std::optional<notify::StillRecordingLink> link;
    for (const auto& arg : args) {
        auto read = notify::parse_still_recording(arg);
        if (!read) continue;
        if (read->kind == notify::StillRecordingLink::Kind::Open) break;
        link = std::move(read);
        break;
    }
    if (!link) return open_app_window();

    auto& state = *s.state;
    auto& ui = s.live_ui();
    std::optional<std::string> id;
    std::uint64_t recorded_ms = 0;
    state.meeting.with([&](const std::shared_ptr<state::RunningMeeting>& slot) {
        if (!slot) return;
        id = slot->id;
        recorded_ms = slot->clock->elapsed_ms(s.time().steady_now());
    });
    std::optional<std::string> person;
    if (auto user = state.session ? state.session->signed_in_user() : std::nullopt) person = user->id;

    const bool end = link->kind == notify::StillRecordingLink::Kind::End;
    int answer = core::audio::QuietWatch::NotOpen;
    {
        auto& watch = core::audio::quiet_watch();
        std::lock_guard lk(watch.mu);
        answer = watch.watch.is_open_question(
            end ? core::audio::QuietWatch::Choice::End : core::audio::QuietWatch::Choice::KeepGoing, id, person,
            link->id, recorded_ms);
    }
    if (answer == core::audio::QuietWatch::NotOpen) {
        core::base::log_info(kTarget, "still recording: a click that is not the open question's; opening velto");
        return open_app_window();
    }
    ui.track("control_used",
             {{"screen", "still_recording"}, {"control", end ? "still_end" : "still_keep_going"}, {"via", "click"}});
    if (!end) {
        core::base::log_info(kTarget, "still recording: Keep going clicked; another quiet stretch starts");
        return running_snapshot(state, ui, s.time());
    }
    const auto relation = owner_relation(state);
    if (relation != OwnerRelation::Mine && relation != OwnerRelation::NotLastOwners) return open_app_window();
    core::base::log_info(kTarget, "still recording: End clicked; the recording ends and is saved");
    if (s.runtime)
        (void)s.runtime->spawn([s] { stop_and_save(s, std::nullopt); });
    else
        stop_and_save(s, std::nullopt);
}

}  // namespace velto::app::meeting
