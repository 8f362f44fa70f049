// Tormalune's main window fits a 1024 x 768 screen at a scale factor of 2 (512 x 384 logical
// pixels), which is smaller than its designed size.
#include "TormalunePlacementTest.h"

TEST(WindowPlacement, TormaluneFitsASmallScreenAtScale2) {
    ExpectTormaluneFitsScreenAtScale2(1024, 768);
}
