#pragma once
// The app pages' desktop functions reach the parts the set-up step puts together: stopping the
// running meeting goes through the meeting road of this build; whether the Your velto page may show
// is the recorder flow's answer, and the web application's Settings open that page as a layer.
namespace velto::app::setup {

void install_page_sides();

}  // namespace velto::app::setup
