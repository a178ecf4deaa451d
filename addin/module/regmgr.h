#pragma once
// The add-in's registration: its class and program id, its application id, and the mail client's
// add-in key that has it loaded at start-up. Registration is whole or nothing: the first refused
// write is returned and whatever was written is removed again. Unregistration removes what
// registration writes, and nothing of the user's settings or stored credentials.
// The class and program ids are the settings' identity block (foundation/config.h); the
// application id is registration's own.
#include <string>

#include "foundation/config.h"
#include "platform/com/unknown.h"

namespace addin {

inline constexpr CLSID kAddinAppId = com::GuidLiteral("7C3B2A11-5E4D-4F6A-9B8C-1D2E3F4A5B60");
// The add-in's class id as a value.
CLSID AddinClsid();

// `modulePath`: the add-in's library, as the class registry will load it.
HRESULT RegisterAddin(const std::string& modulePath);
HRESULT UnregisterAddin();

}  // namespace addin
