// The launcher's parser for the lines a program's UI server sends.
#include <QByteArray>

#include <variant>

#include "input_file.h"
#include "ui/client/ui_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const ui_protocol::ServerMessage message = ui_protocol::parseServerMessage(line);
  if (const auto* update = std::get_if<ui_protocol::Update>(&message)) {
    // What a parsed message holds must be usable in a reply.
    const QByteArray reply = ui_protocol::eventLine(update->id, "change", update->props);
    fuzz::require(!reply.contains('\n'), "a reply line contains a line end");
  }
  return 0;
}
