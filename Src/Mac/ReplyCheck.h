#pragma once
// Whether a server's reply can be read: its mapped length reaches the fixed fields that the command's
// reader uses, and a successful frame or audio reply keeps its data inside the mapping.

#include <cstdint>

#include "TrevixClient.h"

namespace ClientIPC {

// The end of the fixed reply fields that the reader of the command uses (12 for commands without any).
uint64_t ReplyFieldsEnd(uint32_t command);
// The length to map: the total on a remap or when it passes the fixed size, else the fixed size.
uint64_t ReplyMappingLength(uint32_t total, uint32_t remap);
// The length to map of a reply object of `objectSize` bytes whose first 12 bytes are `header`, when it
// holds the command's fields; false when it does not.
bool AcceptedReplyLength(uint64_t objectSize, const uint8_t* header, uint32_t command, uint64_t& length);
// True when `length` readable bytes at `reply` are a sound reply to the command.
bool ReplyIsSound(const TrevixClient::ClientCommandStruct& command, const uint8_t* reply, uint64_t length);

}  // namespace ClientIPC
