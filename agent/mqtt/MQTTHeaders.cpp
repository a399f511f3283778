// MQTT 3.1.1 codec: byte helpers, headers and message assembly.
#include "agent/mqtt/MQTTHeaders.h"

#include "platform/uCodePage.h"

namespace zel::mqtt {

TBytes TMQTTUtilities::UTF8EncodeToBytesNoLength(const std::string& AStrToEncode) {
  std::string ansi = platform::Utf8ToAnsi(AStrToEncode);
  return TBytes(ansi.begin(), ansi.end());
}

TBytes TMQTTUtilities::UTF8EncodeToBytes(const std::string& AStrToEncode) {
  std::string ansi = platform::Utf8ToAnsi(AStrToEncode);
  // Refused here, before a single byte is written: a truncated length prefix would desynchronise the broker.
  if (ansi.size() > kMaxTextBytes)
    throw EMQTTTextTooLong("MQTT text of " + std::to_string(ansi.size()) +
                           " bytes exceeds the 65535 bytes a length prefix can describe");
  TBytes out;
  out.reserve(ansi.size() + 2);
  out.push_back(static_cast<uint8_t>(ansi.size() >> 8));
  out.push_back(static_cast<uint8_t>(ansi.size() & 0xFF));
  out.insert(out.end(), ansi.begin(), ansi.end());
  return out;
}

TBytes TMQTTUtilities::RLIntToBytes(uint32_t ARlInt) {
  if (ARlInt > kMaxRemainingLength) throw EMQTTAssertion("Remaining length exceeds 268435455");
  TBytes out;
  do {
    uint8_t digit = ARlInt % 128;
    ARlInt /= 128;
    if (ARlInt > 0) digit |= 0x80;
    out.push_back(digit);
  } while (ARlInt > 0);
  return out;
}

uint32_t TMQTTUtilities::RLBytesToInt(const TBytes& ARlBytes) { return RLBytesToInt(ARlBytes.data(), ARlBytes.size()); }

uint32_t TMQTTUtilities::RLBytesToInt(const uint8_t* ARlBytes, size_t ACount) {
  if (ACount == 0 || ACount > 4) return 0;
  uint32_t value = 0;
  uint32_t multiplier = 1;
  for (size_t i = 0; i < ACount; ++i) {
    uint8_t b = ARlBytes[i];
    value += (b & 0x7F) * multiplier;
    if ((b & 0x80) == 0) break;
    multiplier *= 128;
  }
  return value;
}

TBytes TMQTTUtilities::IntToMSBLSB(uint16_t ANumber) {
  return {static_cast<uint8_t>(ANumber >> 8), static_cast<uint8_t>(ANumber & 0xFF)};
}

uint16_t TMQTTUtilities::MSBLSBToInt(const TBytes& ALengthBytes) {
  return MSBLSBToInt(ALengthBytes.data(), ALengthBytes.size());
}

uint16_t TMQTTUtilities::MSBLSBToInt(const uint8_t* ALengthBytes, size_t ACount) {
  if (ACount == 0) throw EMQTTAssertion("Must not pass nil to this method");
  if (ACount != 2) throw EMQTTAssertion("The MSB-LSB 2 bytes structure must be 2 Bytes in length");
  return static_cast<uint16_t>((ALengthBytes[0] << 8) | ALengthBytes[1]);
}

bool TMQTTUtilities::ValidateQos(int RequestQoS) { return RequestQoS >= 0 && RequestQoS <= 2; }

uint8_t TMQTTBitFields::Get(int lowBit, int width) const {
  return static_cast<uint8_t>((Flags >> lowBit) & ((1u << width) - 1u));
}

void TMQTTBitFields::Set(int lowBit, int width, unsigned value) {
  unsigned mask = (1u << width) - 1u;
  if (value > mask) throw EMQTTAssertion("Value " + std::to_string(value) + " does not fit into a bit field of width " +
                                         std::to_string(width));
  Flags = static_cast<uint8_t>((Flags & ~(mask << lowBit)) | (value << lowBit));
}

TMQTTConnectVarHeader::TMQTTConnectVarHeader() {
  SetCleanSession(true);
  SetWillFlag(true);
  SetQoSLevel(1);
  SetRetain(false);
  SetUserNameFlag(true);
  SetPasswordFlag(true);
  SetReserved(false);
}

const TBytes& TMQTTConnectVarHeader::ToBytes() {
  FBytes = {0x00, 0x04, 'M', 'Q', 'T', 'T', 0x04, FConnectFlags.Flags};
  TBytes ka = TMQTTUtilities::IntToMSBLSB(FKeepAlive);
  FBytes.insert(FBytes.end(), ka.begin(), ka.end());
  return FBytes;
}

const TBytes& TMQTTPublishVarHeader::ToBytes() {
  FBytes = TMQTTUtilities::UTF8EncodeToBytes(FTopic);
  if (FQoSLevel > 0) {
    TBytes id = TMQTTUtilities::IntToMSBLSB(FMessageID);
    FBytes.insert(FBytes.end(), id.begin(), id.end());
  }
  return FBytes;
}

const TBytes& TMQTTMessageIDVarHeader::ToBytes() {
  FBytes = TMQTTUtilities::IntToMSBLSB(FMessageID);
  return FBytes;
}

TBytes TMQTTPayload::ToBytes() const {
  TBytes out;
  for (const auto& e : Contents) {
    if (const auto* text = std::get_if<std::string>(&e)) {
      TBytes b = TMQTTUtilities::UTF8EncodeToBytes(*text);
      out.insert(out.end(), b.begin(), b.end());
    } else {
      int v = std::get<int>(e);
      if (!ContainsIntLiterals || v < 0 || v > 255)
        throw EMQTTAssertion("Integer payload element " + std::to_string(v) + " not allowed here");
      out.push_back(static_cast<uint8_t>(v));
    }
  }
  return out;
}

namespace {

TBytes Assemble(uint8_t fixedHeader, const TBytes* varHeader, const uint8_t* payload, size_t payloadLen,
                uint32_t& remainingLength) {
  size_t total = (varHeader ? varHeader->size() : 0) + payloadLen;
  if (total > kMaxRemainingLength) throw EMQTTAssertion("MQTT packet exceeds the largest remaining length");
  remainingLength = static_cast<uint32_t>(total);
  TBytes rl = TMQTTUtilities::RLIntToBytes(remainingLength);
  TBytes out;
  out.reserve(1 + rl.size() + total);
  out.push_back(fixedHeader);
  out.insert(out.end(), rl.begin(), rl.end());
  if (varHeader) out.insert(out.end(), varHeader->begin(), varHeader->end());
  out.insert(out.end(), payload, payload + payloadLen);
  return out;
}

}  // namespace

TBytes TMQTTMessage::ToBytes() {
  const TBytes* vh = VariableHeader ? &VariableHeader->ToBytes() : nullptr;
  TBytes pl = payload ? payload->ToBytes() : TBytes{};
  return Assemble(FixedHeader.Flags, vh, pl.data(), pl.size(), RemainingLength);
}

TBytes TMQTTBytesMessage::ToBytes() {
  const TBytes* vh = VariableHeader ? &VariableHeader->ToBytes() : nullptr;
  return Assemble(FixedHeader.Flags, vh, payload.data(), payload.size(), RemainingLength);
}

}  // namespace zel::mqtt
