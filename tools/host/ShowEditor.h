// tramlo-host show: the plug-in's editor from the built bundle in a real
// top-level window, as a host shows it, with a line-based control channel on
// standard input through which a user or a test reads the plug-in back.
#pragma once

namespace tramlo::host
{
// The whole command: argv[1] is "show". Returns the exit status (0 done,
// 1 failed, 2 bad usage).
int runShowCommand (int argc, char** argv);
} // namespace tramlo::host
