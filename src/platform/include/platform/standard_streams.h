// Standard input, output and error as a program may rely on them.
#pragma once

// ensures
//   - each of descriptors 0, 1 and 2 that was closed at start is open on
//     /dev/null (0 for reading, 1 and 2 for writing), so the first file or
//     connection the program opens (GLUT's to the X server) never takes one of
//     them and receives what was meant for the console.
// requires
//   - called first in main, before anything opens a file.
void open_closed_standard_streams();
