#pragma once
// Which application hosts the plug-in, asked of the host once.

#include <cstdint>

// Fetches the host's four-character application code unless it has been fetched.
void FetchApplication4CC();
// True when the host is the video editor 'Vels'.
bool HostApplicationIsVels();
// True when the host is the compositing application 'KWMP'.
bool HostApplicationIsKw();
