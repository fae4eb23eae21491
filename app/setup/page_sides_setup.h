#pragma once
// The app pages' desktop functions reach the parts the set-up step puts together: stopping the
// running meeting goes through the meeting road of this build.
namespace velto::app::setup {

void install_page_sides();

}  // namespace velto::app::setup
