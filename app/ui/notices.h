#pragma once
// Notices of the window module that follow from what the person or the service did: a failed
// sign-in as a desktop notification, the one-time hint that closing a window leaves velto running
// in the notification area, and the hand-over of an account the service reported as deleted. Callable from any thread;
// the hint holds the settings lock only while it sets and saves its mark, never while it notifies.
#include "app/session/session.h"
#include "platform/app_shell.h"

namespace velto::app::ui {

// The failure's text in the text language, as a desktop notification.
void notify_sign_in_error(platform::App& app, const session::SignInError& error);
// "app.stillRunning" once per settings file: the mark closeHintShown is set and saved first (a
// failed save is logged; the mark stays set for the run).
void show_close_hint(platform::App& app);
// Takes the account the service reported as deleted (none is kept afterwards) and queues it for the
// removal of its local data; nothing when none was reported.
void queue_deleted_account(platform::App& app);
// The words of the notice shown when the windows cannot show their pages (the web runtime), in the
// interface language: the person's display languages before the application's state is there.
platform::PagesNoticeWords pages_notice_words(platform::App& app);

}  // namespace velto::app::ui
