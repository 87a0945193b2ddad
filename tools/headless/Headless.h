// Running the demonstration from a tool without a display: the tools live
// in the build's run directory, beside the program files and data/.
#ifndef VELMORA_TOOLS_HEADLESS_HEADLESS_H
#define VELMORA_TOOLS_HEADLESS_HEADLESS_H

// Makes sure the window layer opens no display, so that it keeps each frame
// in memory.
void forgetDisplay();

// Moves into the directory of the running executable, where the build puts
// the program files and data/. False when it cannot.
bool moveToExecutableDirectory();

#endif  // VELMORA_TOOLS_HEADLESS_HEADLESS_H
