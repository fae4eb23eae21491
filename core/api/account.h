#pragma once
// Reads of the signed-in person's account: who they are, their preferences and languages, and
// their processing consent. Nothing is cached; every call asks the service.
#include "core/api/client.h"
#include "core/api/records.h"
#include "core/api/send.h"
