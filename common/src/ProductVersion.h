#pragma once
// The version both programs carry in their version resources, as the resource compiler's numbers and as text.
#define OT_VERSION_NUMBERS 1, 0, 0, 0
#define OT_VERSION_TEXT "1.0.0.0"
