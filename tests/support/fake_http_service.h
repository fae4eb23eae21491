#pragma once
// The tests' scripted loopback service is the development service's (dev_service/loopback_service.h).
#include "dev_service/loopback_service.h"

namespace velto::test {

using dev_service::FormField;
using dev_service::Handler;
using dev_service::RecordedRequest;
using dev_service::ScriptedResponse;
using dev_service::TlsFiles;
using FakeHttpService = dev_service::LoopbackService;

}  // namespace velto::test
