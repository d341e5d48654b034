// The console's standard output: texts about the door itself on the local
// screen only, plus stderr when no terminal shows the screen.
#pragma once

// Installs the console's standard-output writer.
void StdOutInstall();
