#pragma once
// Objects in the shape of Outlook's for callers that have a file or a text but no mailbox (the
// command line, tests): a file offered as an attachment, whose "SaveAsFile" copies it (the file
// itself is only read), and a mail item that holds a message body ("Body", "HTMLBody",
// "BodyFormat").
#include <cstdint>
#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"

com::ComPtr<IDispatch> MakeFileAttachment(std::string path);
com::ComPtr<IDispatch> MakeMessageItem(std::string body, std::string htmlBody = {}, std::int32_t bodyFormat = 1);
