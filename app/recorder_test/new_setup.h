#pragma once
// The new-recorder section of the test page: whether this build offers the set-up at all.
namespace velto::app::recorder_test {

// True when a set-up service can be asked (the page then lists the section).
bool setup_offered();

}  // namespace velto::app::recorder_test
