// tramlo-bench's rows for the framework's code that reads outside bytes
// before the plug-in does, as built here with its mends:
//  - the VST3 layer's trailer: a component state as a host hands it back,
//    taken apart by the layer's trailer reader and the plug-in's part
//    restored, as the mended layer does; each hostile trailer (sizes that do
//    not fit, a tree declaring 2^31 - 1 properties, a tree nested 200,000
//    deep) against a plain state the layer wrote;
//  - the WAV reader on user IR files: metadata chunks the reader skips (XML
//    nested deep, a LIST of labels that each claim less than their header)
//    against a file of the same size whose extra bytes are a chunk no reader
//    knows;
//  - the AIFF reader on user IR files: a category chunk of a tag every 50
//    bytes, which the reader skips, against the same file with the chunk
//    named APPL; time and peak memory.
// Each against its plain document of the same size, in the same run.
#pragma once

#include <string>

namespace bench
{
// Prints its lines; writes its IR files in a folder under HOME and removes
// it. False, with a message in error, when a hostile document was not
// handled as expected or a plain one not loaded. Call on the message thread.
bool runFrameworkReaders (int rounds, std::string& error);
} // namespace bench
