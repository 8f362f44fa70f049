// Tormalune's main window fits a 1600 x 1000 screen at a scale factor of 2 (800 x 500 logical
// pixels), which is smaller than its designed size.
#include "TormalunePlacementTest.h"

TEST(WindowPlacement, TormaluneFitsAWideScreenAtScale2) {
    ExpectTormaluneFitsScreenAtScale2(1600, 1000);
}
