/*
 * Writes component trees and persistent objects as indented form text and reads that text back
 * onto existing objects. Writing walks PublishedProperties, flattens object-valued properties into
 * dotted names and renders each stored value by its variant kind; child components nest as object
 * ... end blocks. Reading uses a recursive-descent Parser that never creates objects: each block
 * must name a child the owner already has, and each property path goes through the matching Set.
 * Every component entered is marked Reading and Loading, cleared however parsing ends, and Loaded
 * runs only after full success.
 */
#include "framework/FormStream.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "framework/Exceptions.h"

namespace framework {
namespace {

// Printable runs go inside quotes with ' doubled, and control characters leave the quotes as #N
// codes. So a'b followed by a newline becomes 'a''b'#10.
std::string QuoteString(const std::string& s) {
  if (s.empty()) return "''";
  std::string out;
  bool inQuotes = false;
  for (const char ch : s) {
    const auto u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7F) {
      if (inQuotes) out += '\'';
      inQuotes = false;
      out += '#' + std::to_string(u);
    } else {
      if (!inQuotes) out += '\'';
      inQuotes = true;
      out += ch;
      if (ch == '\'') out += '\'';
    }
  }
  if (inQuotes) out += '\'';
  return out;
}

struct ValueWriter {
  const std::string& indent;
  std::string operator()(std::int64_t v) const { return std::to_string(v); }
  std::string operator()(const std::string& v) const { return QuoteString(v); }
  std::string operator()(const TIdent& v) const { return v.Name; }
  std::string operator()(const TSetValue& v) const {
    std::string out = "[";
    // Members are joined by a comma and a blank, e.g. [A, B].
    for (std::size_t i = 0; i < v.Members.size(); ++i) out += (i ? ", " : "") + v.Members[i];
    return out + "]";
  }
  std::string operator()(const TStringItems& v) const {
    std::string out = "(";
    // Each item goes on its own line, two blanks deeper than indent.
    for (const std::string& s : v) out += "\n" + indent + "  " + QuoteString(s);
    return out + ")";
  }
  std::string operator()(const TBinaryValue& v) const {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "{";
    for (std::size_t i = 0; i < v.Bytes.size(); ++i) {
      // Starts a new indented line every 32 bytes, that is every 64 hex digits.
      if (i % 32 == 0) out += "\n" + indent + "  ";
      out += hex[v.Bytes[i] >> 4];
      out += hex[v.Bytes[i] & 15];
    }
    return out + "}";
  }
};

void WriteProperties(TPersistent& object, const std::string& prefix, const std::string& indent,
                     std::string& out) {
  for (const TPublishedProperty& p : object.PublishedProperties()) {
    if (p.Object) {
      // Sub-properties are written with a dotted prefix such as Font.Size, at the same indent. The
      // holder's IsStored is not consulted for an object property.
      WriteProperties(*p.Object, prefix + p.Name + ".", indent, out);
      continue;
    }
    if (!p.IsStored()) continue;
    out += indent + prefix + p.Name + " = " + FormatFormValue(p.Get(), indent) + "\n";
  }
}

void WriteComponent(TComponent& component, const std::string& indent, std::string& out) {
  out += indent + "object " + component.Name() + ": " + component.ClassName() + "\n";
  // Properties come before children, and both are indented two blanks deeper than the object line.
  WriteProperties(component, "", indent + "  ", out);
  for (std::size_t i = 0; i < component.ComponentCount(); ++i) {
    WriteComponent(*component.Components(i), indent + "  ", out);
  }
  out += indent + "end\n";
}

// A small recursive-descent reader over the form text.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  void ReadObject(TComponent& component, std::vector<TComponent*>& read) {
    ExpectWord("object");
    const std::string name = ReadIdent();
    Expect(':');
    const std::string className = ReadIdent();
    // A target with no name accepts whatever name the text gives; a named one must match exactly.
    if (!component.Name().empty() && component.Name() != name) {
      Fail("object " + name + " where " + component.Name() + " was expected");
    }
    if (className != component.ClassName())
      Fail("class " + className + " for " + component.ClassName());
    // Recorded only after the name and class checks pass, so a bad header leaves the component out
    // of read and its flags untouched.
    Begin(component, read);
    ReadBody(component, read);
  }

  void ReadPropertiesOnly(TPersistent& object) {
    SkipBlanks();
    while (!AtEnd()) {
      ReadProperty(object);
      SkipBlanks();
    }
  }

 private:
  static void Begin(TComponent& component, std::vector<TComponent*>& read) {
    component.SetState(TComponentStateFlag::Reading, true);
    component.SetState(TComponentStateFlag::Loading, true);
    read.push_back(&component);
  }

  void ReadBody(TComponent& component, std::vector<TComponent*>& read) {
    for (;;) {
      SkipBlanks();
      if (AtEnd()) Fail("'end' expected");
      if (PeekWord("end")) {
        // Consumes the end keyword, closing this object's block.
        ReadIdent();
        return;
      }
      if (PeekWord("object")) {
        // Looks ahead at the child's name and then rewinds, so ReadObject sees the full header
        // again.
        const std::size_t save = pos_;
        ExpectWord("object");
        const std::string childName = ReadIdent();
        pos_ = save;
        // Only direct children of the current component are found; the text cannot create
        // components.
        TComponent* child = component.FindComponent(childName);
        if (!child) Fail("component " + childName + " not found");
        ReadObject(*child, read);
        continue;
      }
      ReadProperty(component);
    }
  }

  void ReadProperty(TPersistent& object) {
    std::string path = ReadIdent();
    while (Peek() == '.') {
      ++pos_;
      path += "." + ReadIdent();
    }
    Expect('=');
    const TFormValue value = ReadValue();
    Apply(object, path, value);
  }

  void Apply(TPersistent& object, const std::string& path, const TFormValue& value) {
    // A plain property must match the whole path. An object property matches a prefix ending in a
    // dot, and the rest goes to its object, e.g. Font.Style becomes Style on Font.
    for (TPublishedProperty& p : object.PublishedProperties()) {
      if (!p.Object && p.Name == path) {
        try {
          // A value of the wrong kind, such as text for an integer, fails in Set's std::get and is
          // rethrown as a form error with a line number.
          p.Set(value);
        } catch (const std::bad_variant_access&) {
          Fail("invalid value for property " + path);
        }
        return;
      }
      if (p.Object && path.size() > p.Name.size() && path.compare(0, p.Name.size(), p.Name) == 0 &&
          path[p.Name.size()] == '.') {
        Apply(*p.Object, path.substr(p.Name.size() + 1), value);
        return;
      }
    }
    Fail("unknown property " + path);
  }

  TFormValue ReadValue() {
    SkipBlanks();
    const char c = Peek();
    // The first character picks the kind: quote or # for text, minus or digit for an integer, [
    // for a set, ( for a string list, { for binary, and a letter or underscore for an identifier.
    if (c == '\'' || c == '#') return ReadString();
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return ReadInteger();
    if (c == '[') return ReadSet();
    if (c == '(') return ReadList();
    if (c == '{') return ReadBinary();
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') return TIdent{ReadIdent()};
    Fail("value expected");
  }

  // Quoted runs and #N codes that touch each other form one text; "+" continues it on the
  // next line. Blanks alone end it, so list items stay apart.
  std::string ReadString() {
    std::string out;
    SkipBlanks();
    for (;;) {
      const char c = Peek();
      if (c == '\'') {
        ++pos_;
        for (;;) {
          // A quoted run may not cross a line break; longer texts are split and joined with +.
          if (AtEnd() || text_[pos_] == '\n') Fail("unterminated string");
          const char ch = text_[pos_++];
          if (ch == '\'') {
            // A doubled quote inside a run stands for one quote character.
            if (Peek() == '\'') {
              out += '\'';
              ++pos_;
              continue;
            }
            break;
          }
          out += ch;
        }
      } else if (c == '#') {
        ++pos_;
        const std::int64_t code = std::get<std::int64_t>(ReadInteger());
        // Codes are decimal and must fit one byte, 0..255.
        if (code < 0 || code > 255) Fail("character code out of range");
        out += static_cast<char>(code);
      } else {
        // Anything else ends the text unless a + follows after blanks. Otherwise the position is
        // restored so the caller sees the blanks.
        const std::size_t save = pos_;
        SkipBlanks();
        if (Peek() == '+') {
          ++pos_;
          SkipBlanks();
          continue;
        }
        pos_ = save;
        return out;
      }
    }
  }

  TFormValue ReadInteger() {
    SkipBlanks();
    const std::size_t start = pos_;
    if (Peek() == '-') ++pos_;
    if (!std::isdigit(static_cast<unsigned char>(Peek()))) Fail("number expected");
    while (std::isdigit(static_cast<unsigned char>(Peek()))) ++pos_;
    try {
      // stoll throws out_of_range beyond the int64 limits, which is reported as a form error.
      return static_cast<std::int64_t>(std::stoll(std::string(text_.substr(start, pos_ - start))));
    } catch (const std::exception&) {
      Fail("number out of range");
    }
  }

  TFormValue ReadSet() {
    Expect('[');
    TSetValue set;
    SkipBlanks();
    // An empty set is written [].
    if (Peek() == ']') {
      ++pos_;
      return set;
    }
    for (;;) {
      set.Members.push_back(ReadIdent());
      SkipBlanks();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      Expect(']');
      return set;
    }
  }

  TFormValue ReadList() {
    Expect('(');
    TStringItems items;
    for (;;) {
      SkipBlanks();
      if (Peek() == ')') {
        ++pos_;
        return items;
      }
      // Only texts may appear in a list; a bare identifier or number is an error.
      if (Peek() != '\'' && Peek() != '#') Fail("string expected in list");
      items.push_back(ReadString());
    }
  }

  TFormValue ReadBinary() {
    Expect('{');
    TBinaryValue bin;
    int high = -1;
    for (;;) {
      SkipBlanks();
      if (AtEnd()) Fail("'}' expected");
      const char c = text_[pos_++];
      if (c == '}') break;
      // Hex digits may be upper or lower case, and blanks between them, including line breaks, are
      // skipped.
      const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                    : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                                                                : -1;
      if (v < 0) Fail("hexadecimal digit expected");
      if (high < 0) {
        high = v;
      } else {
        // Digits pair up as high then low, e.g. 4F gives 79.
        bin.Bytes.push_back(static_cast<std::uint8_t>(high * 16 + v));
        high = -1;
      }
    }
    if (high >= 0) Fail("odd number of hexadecimal digits");
    return bin;
  }

  std::string ReadIdent() {
    SkipBlanks();
    const std::size_t start = pos_;
    while (!AtEnd() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      ++pos_;
    if (start == pos_) Fail("identifier expected");
    return std::string(text_.substr(start, pos_ - start));
  }

  bool PeekWord(std::string_view word) {
    SkipBlanks();
    if (text_.substr(pos_, word.size()) != word) return false;
    const std::size_t after = pos_ + word.size();
    // Matches whole words only, so endX reads as an identifier, not as end.
    return after >= text_.size() ||
           !(std::isalnum(static_cast<unsigned char>(text_[after])) || text_[after] == '_');
  }

  void ExpectWord(std::string_view word) {
    if (!PeekWord(word)) Fail("'" + std::string(word) + "' expected");
    pos_ += word.size();
  }

  void Expect(char c) {
    SkipBlanks();
    if (Peek() != c) Fail(std::string("'") + c + "' expected");
    ++pos_;
  }

  char Peek() { return AtEnd() ? '\0' : text_[pos_]; }
  bool AtEnd() const { return pos_ >= text_.size(); }

  void SkipBlanks() {
    while (!AtEnd() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  [[noreturn]] void Fail(const std::string& what) const {
    std::size_t line = 1;
    // The reported line counts the line breaks before the current position, starting at 1.
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
    throw EReadError("Error reading form, line " + std::to_string(line) + ": " + what);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string FormatFormValue(const TFormValue& value, const std::string& indent) {
  return std::visit(ValueWriter{indent}, value);
}

std::string WriteComponentText(TComponent& root) {
  std::string out;
  WriteComponent(root, "", out);
  return out;
}

void ReadComponentText(std::string_view text, TComponent& root) {
  std::vector<TComponent*> read;
  // The reading state is cleared on every path, then Loaded runs on success only.
  struct StateGuard {
    std::vector<TComponent*>& components;
    ~StateGuard() {
      for (TComponent* c : components) {
        c->SetState(TComponentStateFlag::Reading, false);
        c->SetState(TComponentStateFlag::Loading, false);
      }
    }
  };
  {
    StateGuard guard{read};
    Parser(text).ReadObject(root, read);
  }
  // Loaded runs in read order, a parent before its children, and only after the whole text has
  // parsed; an exception skips it.
  for (TComponent* c : read) c->Loaded();
}

std::string WritePropertiesText(TPersistent& object) {
  std::string out;
  // No indent and no object header: one line per stored property, as Name = value.
  WriteProperties(object, "", "", out);
  return out;
}

void ReadPropertiesText(std::string_view text, TPersistent& object) {
  // Reads Name = value lines up to the end of the text, with no object block, no reading flags and
  // no Loaded call.
  Parser(text).ReadPropertiesOnly(object);
}

}  // namespace framework
