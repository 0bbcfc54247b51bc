// The first read of a device's user list: the service knows none of a newly registered device's slots until it has
// read the device's own list, so it starts the read itself at the device's first connection.
#pragma once

namespace kestrin {
class TRAVIK;

// At admission, the device's queue registered: unless its list has been read or a read is already queued, a
// stored DatabaseSync goes to the front of its queue, so it is the first command the device gets (and the user
// push waits behind it).
void queue_first_read(TRAVIK& device);

}  // namespace kestrin
