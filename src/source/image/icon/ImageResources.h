#pragma once

// Registers the compiled-in picture collection under ":/source/image/icon/". The collection
// lives in a static library, and a linker drops an archive member that nothing references:
// calling this once before the first picture is loaded is what pulls the pictures into an
// executable. Calling it again is harmless.
void initImageResources();
