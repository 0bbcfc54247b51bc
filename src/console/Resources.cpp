// Registration of the console's compiled-in images.
#include "console/Resources.hpp"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function in the global namespace, so it is called from here.
static void initConsoleResources() { Q_INIT_RESOURCE(console); }

namespace kestrin::console {

void initResources() { initConsoleResources(); }

}  // namespace kestrin::console
