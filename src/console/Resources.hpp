// The console's compiled-in images (":/img/..."), registered once at start.
#pragma once

namespace kestrin::console {

// Registers the resources of the console library (a static library's resources are not registered by themselves).
void initResources();

}  // namespace kestrin::console
