// tramlo-bench's rows for the VST3 layer's trailer: a component state as a
// host hands it back, taken apart by the layer's trailer reader and the
// plug-in's part restored, as the mended layer does. Each hostile trailer
// (sizes that do not fit, a tree declaring 2^31 - 1 properties, a tree nested
// 200,000 deep) against a plain state the layer wrote, of the same size, in
// the same run.
#pragma once

#include <string>

namespace bench
{
// Prints its lines. False, with a message in error, when a hostile state was
// not refused as expected or the plain one not restored. Call on the message
// thread.
bool runStateTrailers (int rounds, std::string& error);
} // namespace bench
