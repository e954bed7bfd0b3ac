#pragma once

// The viewer's identity and enumerations now live with the viewer (viewer/viewer_types.h); this
// name stays only until the last includer moves over.
#include "viewer/viewer_types.h"

namespace dovetrace::smarttag {
namespace viewer = dovetrace::viewer;
}  // namespace dovetrace::smarttag
