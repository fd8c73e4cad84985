#pragma once

namespace app {

// Makes the window's font faces available where the system lacks them: the
// metric-compatible Liberation Serif for Times New Roman and Carlito for
// Calibri, and the Tahoma and MS Sans Serif faces that Wine's fonts provide.
// Only the first call does something.
void installFontStandIns();

}  // namespace app
