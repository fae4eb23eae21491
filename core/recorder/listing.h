#pragma once
// The recorder's card as the session reads it: the list request, the listing of every folder and
// file (RecorderSession::list_files) and the copy of one recording (RecorderConnection::
// download_file), declared in session.h. The copy is refused above the largest recording the
// import takes, as well as above what a card can hold: it is held in memory whole.
#include "core/recorder/session.h"
