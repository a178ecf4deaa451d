#pragma once
// The addresses a blueprint's participants carry until a mail's recipients take their places.
inline constexpr const char* kPlaceholderRecipient = "recipient@blueprint.invalid";
inline constexpr const char* kPlaceholderSender = "sender@blueprint.invalid";
