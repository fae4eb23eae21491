#pragma once
// The commands the interface invokes, by name. Only the commands of the start-up code are here
// so far; a name that matches none is not handled.
#include "platform/app_shell.h"

namespace velto::app {

bool invoke_handler(platform::App& app, platform::InvokeRequest request, platform::Responder reply);

}  // namespace velto::app
