#include "core/transform/transform_error.h"

namespace velto::core::transform {

std::string TransformError::display() const {
    switch (kind) {
        case Kind::Cloud: return "cloud: " + cloud.display();
        case Kind::NothingToRewrite: return "nothing to rewrite";
        case Kind::TooLong: return "text too long";
        case Kind::NoModel: return "no model";
        case Kind::Rejected: return "answer rejected: " + reason;
        case Kind::LocalFailed: return "the local model failed";
    }
    return {};
}

}  // namespace velto::core::transform
