// Reading a whole host file that a BBS or a sysop names, refusing anything
// but a regular file before it is opened. Not what the file holds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The whole of a regular file into `data`. `missing` tells a file that is
// not there. Anything else (a FIFO, a device) is refused before it is
// opened, and the open does not wait, so nothing a BBS or another user puts
// there can hold the reader. False with a message naming the path.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& data, bool& missing,
                     std::string& message);
