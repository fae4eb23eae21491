#pragma once
// The recorder's feature switches, read from the environment anew at each use: connect (linking to
// a recorder and its pages; `connect_also` always equals it and readers test both), live (the record
// state display and the record control), import (the recordings import and its commands) and
// import_upload (uploads of imported recordings).
#include "platform/environment.h"

namespace velto::core::recorder {

struct RecorderSwitches {
    bool connect = false;
    bool connect_also = false;
    bool live = false;
    bool import = false;
    bool import_upload = false;

    // Defaults on (what the application uses): a switch is off only when its variable, trimmed,
    // is exactly "0". Defaults off: a switch is on only when its variable is exactly "1".
    static RecorderSwitches from_env(bool defaults_on, const platform::Environment& env);
    // Defaults on, over the process environment.
    static RecorderSwitches current();

    bool connects() const { return connect && connect_also; }
    bool operator==(const RecorderSwitches&) const = default;
};

}  // namespace velto::core::recorder
