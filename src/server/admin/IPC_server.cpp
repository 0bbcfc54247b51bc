// PLACEHOLDER until the admin channel lands.
#include "server/admin/IPC_server.hpp"
namespace kestrin {
void start_gui_IPC(SQLiteConnClass&, unsigned short) {}
}  // namespace kestrin
