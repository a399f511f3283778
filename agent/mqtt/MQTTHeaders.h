// MQTT 3.1.1 codec: byte helpers, fixed and variable headers, payloads and whole messages.
// Everything here builds or reads bytes only; no I/O and no client state.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace zel::mqtt {

using TBytes = std::vector<uint8_t>;

// Broken codec invariants (wrong argument lengths, a value too wide for its bit field).
class EMQTTAssertion : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A text whose encoded form is longer than a length prefix can describe (65535 bytes).
class EMQTTTextTooLong : public std::length_error {
 public:
  using std::length_error::length_error;
};

// Control packet types (bits 7-4 of the fixed header).
enum TMQTTMessageType : uint8_t {
  Reserved0 = 0,
  CONNECT = 1,
  CONNACK = 2,
  PUBLISH = 3,
  PUBACK = 4,
  PUBREC = 5,
  PUBREL = 6,
  PUBCOMP = 7,
  SUBSCRIBE = 8,
  SUBACK = 9,
  UNSUBSCRIBE = 10,
  UNSUBACK = 11,
  PINGREQ = 12,
  PINGRESP = 13,
  DISCONNECT = 14,
  Reserved15 = 15
};

inline constexpr size_t kMaxTextBytes = 65535;
inline constexpr uint32_t kMaxRemainingLength = 268435455;

// Class functions only. Texts are UTF-8 in memory and go on the wire in the ANSI code page.
struct TMQTTUtilities {
  // 2-byte big-endian byte count, then the text's bytes in the ANSI code page. Throws EMQTTTextTooLong
  // when those bytes exceed 65535.
  static TBytes UTF8EncodeToBytes(const std::string& AStrToEncode);
  // The text's bytes in the ANSI code page, no prefix.
  static TBytes UTF8EncodeToBytesNoLength(const std::string& AStrToEncode);
  // Variable-byte integer, least significant group first. Throws EMQTTAssertion outside 0..268435455.
  static TBytes RLIntToBytes(uint32_t ARlInt);
  // Decodes a remaining-length field; empty or longer than 4 bytes gives 0.
  static uint32_t RLBytesToInt(const TBytes& ARlBytes);
  static uint32_t RLBytesToInt(const uint8_t* ARlBytes, size_t ACount);
  static TBytes IntToMSBLSB(uint16_t ANumber);
  // Exactly 2 bytes, most significant first; otherwise throws EMQTTAssertion.
  static uint16_t MSBLSBToInt(const TBytes& ALengthBytes);
  static uint16_t MSBLSBToInt(const uint8_t* ALengthBytes, size_t ACount);
  static bool ValidateQos(int RequestQoS);
};

// One byte of bit fields addressed by (lowest bit, width). Writing a value that does not fit throws.
class TMQTTBitFields {
 public:
  uint8_t Flags = 0;
  uint8_t Get(int lowBit, int width) const;
  void Set(int lowBit, int width, unsigned value);
};

class TMQTTFixedHeader : public TMQTTBitFields {
 public:
  TMQTTFixedHeader() = default;
  explicit TMQTTFixedHeader(uint8_t flags) { Flags = flags; }
  uint8_t MessageType() const { return Get(4, 4); }
  void SetMessageType(uint8_t v) { Set(4, 4, v); }
  bool Duplicate() const { return Get(3, 1) != 0; }
  void SetDuplicate(bool v) { Set(3, 1, v ? 1 : 0); }
  uint8_t QoSLevel() const { return Get(1, 2); }
  void SetQoSLevel(uint8_t v) { Set(1, 2, v); }
  bool Retain() const { return Get(0, 1) != 0; }
  void SetRetain(bool v) { Set(0, 1, v ? 1 : 0); }
};

class TMQTTConnectFlags : public TMQTTBitFields {
 public:
  bool Reserved() const { return Get(0, 1) != 0; }
  void SetReserved(bool v) { Set(0, 1, v ? 1 : 0); }
  bool CleanSession() const { return Get(1, 1) != 0; }
  void SetCleanSession(bool v) { Set(1, 1, v ? 1 : 0); }
  bool WillFlag() const { return Get(2, 1) != 0; }
  void SetWillFlag(bool v) { Set(2, 1, v ? 1 : 0); }
  uint8_t WillQoS() const { return Get(3, 2); }
  void SetWillQoS(uint8_t v) { Set(3, 2, v); }
  bool WillRetain() const { return Get(5, 1) != 0; }
  void SetWillRetain(bool v) { Set(5, 1, v ? 1 : 0); }
  bool PasswordFlag() const { return Get(6, 1) != 0; }
  void SetPasswordFlag(bool v) { Set(6, 1, v ? 1 : 0); }
  bool UserNameFlag() const { return Get(7, 1) != 0; }
  void SetUserNameFlag(bool v) { Set(7, 1, v ? 1 : 0); }
};

class TMQTTVariableHeader {
 public:
  virtual ~TMQTTVariableHeader() = default;
  // Rebuilds FBytes from the fields and answers it.
  virtual const TBytes& ToBytes() = 0;
  const TBytes& Bytes() const { return FBytes; }

 protected:
  TBytes FBytes;
};

class TMQTTConnectVarHeader : public TMQTTVariableHeader {
 public:
  // Clean session, will flag, will QoS 1, user name and password flags set; keep-alive 60.
  TMQTTConnectVarHeader();
  const TBytes& ToBytes() override;

  TMQTTConnectFlags FConnectFlags;
  uint16_t FKeepAlive = 60;

  bool CleanSession() const { return FConnectFlags.CleanSession(); }
  void SetCleanSession(bool v) { FConnectFlags.SetCleanSession(v); }
  bool WillFlag() const { return FConnectFlags.WillFlag(); }
  void SetWillFlag(bool v) { FConnectFlags.SetWillFlag(v); }
  uint8_t QoSLevel() const { return FConnectFlags.WillQoS(); }
  void SetQoSLevel(uint8_t v) { FConnectFlags.SetWillQoS(v); }
  bool Retain() const { return FConnectFlags.WillRetain(); }
  void SetRetain(bool v) { FConnectFlags.SetWillRetain(v); }
  bool UserNameFlag() const { return FConnectFlags.UserNameFlag(); }
  void SetUserNameFlag(bool v) { FConnectFlags.SetUserNameFlag(v); }
  bool PasswordFlag() const { return FConnectFlags.PasswordFlag(); }
  void SetPasswordFlag(bool v) { FConnectFlags.SetPasswordFlag(v); }
  bool Reserved() const { return FConnectFlags.Reserved(); }
  void SetReserved(bool v) { FConnectFlags.SetReserved(v); }
};

class TMQTTPublishVarHeader : public TMQTTVariableHeader {
 public:
  TMQTTPublishVarHeader(std::string topic, uint16_t messageID, uint8_t qos)
      : FTopic(std::move(topic)), FMessageID(messageID), FQoSLevel(qos) {}
  const TBytes& ToBytes() override;

  std::string FTopic;
  uint16_t FMessageID = 0;
  uint8_t FQoSLevel = 0;
};

// The variable header that is nothing but a message identifier.
class TMQTTMessageIDVarHeader : public TMQTTVariableHeader {
 public:
  explicit TMQTTMessageIDVarHeader(uint16_t messageID) : FMessageID(messageID) {}
  const TBytes& ToBytes() override;

  uint16_t FMessageID = 0;
};

class TMQTTSubscribeVarHeader : public TMQTTMessageIDVarHeader {
  using TMQTTMessageIDVarHeader::TMQTTMessageIDVarHeader;
};
class TMQTTUnsubscribeVarHeader : public TMQTTMessageIDVarHeader {
  using TMQTTMessageIDVarHeader::TMQTTMessageIDVarHeader;
};
class TMQTTPubAckVarHeader : public TMQTTMessageIDVarHeader {
  using TMQTTMessageIDVarHeader::TMQTTMessageIDVarHeader;
};
class TMQTTPubRecVarHeader : public TMQTTMessageIDVarHeader {
  using TMQTTMessageIDVarHeader::TMQTTMessageIDVarHeader;
};
class TMQTTPubRelVarHeader : public TMQTTMessageIDVarHeader {
  using TMQTTMessageIDVarHeader::TMQTTMessageIDVarHeader;
};
class TMQTTPubCompVarHeader : public TMQTTMessageIDVarHeader {
  using TMQTTMessageIDVarHeader::TMQTTMessageIDVarHeader;
};

// Ordered elements: a text is written length-prefixed, an integer (requested QoS of SUBSCRIBE) as one byte.
class TMQTTPayload {
 public:
  using TElement = std::variant<std::string, int>;
  std::vector<TElement> Contents;
  bool ContainsIntLiterals = false;
  TBytes ToBytes() const;
};

// Fixed header byte, remaining length, variable header, payload.
class TMQTTMessage {
 public:
  TMQTTMessage() = default;
  explicit TMQTTMessage(uint8_t fixedHeader) : FixedHeader(fixedHeader) {}
  TMQTTFixedHeader FixedHeader;
  std::unique_ptr<TMQTTVariableHeader> VariableHeader;
  std::unique_ptr<TMQTTPayload> payload;
  uint32_t RemainingLength = 0;
  // Sets RemainingLength and answers the whole packet. Throws when the packet would exceed the largest
  // remaining length MQTT can express.
  TBytes ToBytes();
};

// The PUBLISH form: the payload is raw bytes.
class TMQTTBytesMessage {
 public:
  TMQTTBytesMessage() = default;
  explicit TMQTTBytesMessage(uint8_t fixedHeader) : FixedHeader(fixedHeader) {}
  TMQTTFixedHeader FixedHeader;
  std::unique_ptr<TMQTTVariableHeader> VariableHeader;
  TBytes payload;
  uint32_t RemainingLength = 0;
  TBytes ToBytes();
};

}  // namespace zel::mqtt
