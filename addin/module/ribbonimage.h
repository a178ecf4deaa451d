#pragma once
// The image of the compose ribbon's send button (the "GetCustomImage" callback): the 32 by 32
// PNG the add-in carries, decoded into a bitmap picture.
#include "platform/com/variant.h"

// `result` receives the picture. E_FAIL when the image cannot be decoded; E_POINTER for no result.
HRESULT GetRibbonImage(com::Variant* result);
