// The pattern compiler of TGrep (internal to qelcore): the pattern is read
// character by character through the states of its syntax, and each state
// is a step of its own that adds to the token table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel/core/Qel_stringl.h"

namespace qel::detail {

// "\#hh" becomes the character with code hh, except right after a backslash
// (of the text as rewritten so far).
std::string ResolveHexEscapes(std::string_view s);

enum TGrepCompState : uint8_t { csStart, csNormal, csSetFirst, csInSet, csAfterSet, csGroup, csAfterGroup, csEnd };

// Hidden: the library binds its calls of the steps to its own copies, so
// they inline as one piece of code and nothing goes through the symbol table.
class __attribute__((visibility("hidden"))) TGrepCompiler {
 public:
  // Tokens: the table to fill, every token in its default state.
  explicit TGrepCompiler(TRegExp& Tokens) : FTok(Tokens) {}

  // Reads the whole pattern (lower-cased already where case is ignored, its
  // hexadecimal escapes resolved) up to the first error.  An unclosed set
  // ends without its negation; an unclosed group is simply closed.
  void Run(std::string_view Pattern);

  int32_t Count() const { return FCount; }
  int32_t Error() const { return FError; }
  TGrepCompState State() const { return FState; }

  // One character in the state of that name.
  void Start(char c);
  void Normal(char c);
  void SetFirst(char c);
  void InSet(char c);
  void AfterItem(char c);  // after a set or a group
  void Group(char c);

 private:
  TGrepToken& Cur() { return FTok[static_cast<size_t>(FCount - 1)]; }
  // Starts a token (false, with error 10, when the table is full).
  bool NewToken(TGrepTokenAct Act);
  // Adds a character to the current token (error 11 beyond 255).
  void Append(char c);
  void NewNormal(char c);
  // The character after an escape or a range's minus; a pattern ending there
  // keeps the escaping character itself.
  char Next(char Self);
  void AddMember(char c);
  // "a-b" in a set, at its minus.
  void AddRange();
  // '*', '+' or '?' after a character, '.' or set.
  void Repeat(char c);
  void CloseSet();

  TRegExp& FTok;
  int32_t FCount = 0;
  int32_t FError = 0;
  TGrepCompState FState = csStart;
  bool FNegate = false;
  int FLastMember = -1;
  std::string_view FPat;
  size_t FPos = 0;
};

// ---- the steps -------------------------------------------------------------------------
// Inline, so that the compiler runs as one piece of code inside the library.

inline void TGrepCompiler::Run(std::string_view Pattern) {
  FPat = Pattern;
  for (FPos = 0; FPos < FPat.size() && FError == 0; ++FPos) {
    const char c = FPat[FPos];
    switch (FState) {
      case csStart: Start(c); break;
      case csNormal: Normal(c); break;
      case csSetFirst: SetFirst(c); break;
      case csInSet: InSet(c); break;
      case csAfterSet:
      case csAfterGroup: AfterItem(c); break;
      case csGroup: Group(c); break;
      case csEnd: FError = 3; break;
    }
  }
}

inline bool TGrepCompiler::NewToken(TGrepTokenAct Act) {
  if (FCount >= GrepMaxTokens) {
    FError = 10;
    return false;
  }
  ++FCount;
  Cur().Action = Act;
  if (Act == taSet) {
    Cur().NumChars = -1;
    Cur().Params.fill(' ');
    FNegate = false;
    FLastMember = -1;
  }
  return true;
}

inline void TGrepCompiler::Append(char c) {
  TGrepToken& t = Cur();
  if (t.NumChars >= 255) {
    FError = 11;
    return;
  }
  t.Params[++t.NumChars] = c;
}

inline void TGrepCompiler::NewNormal(char c) {
  if (NewToken(taNormal)) Append(c);
}

inline char TGrepCompiler::Next(char Self) { return FPos + 1 < FPat.size() ? FPat[++FPos] : Self; }

inline void TGrepCompiler::AddMember(char c) {
  Cur().Params[static_cast<uint8_t>(c)] = '*';
  FLastMember = static_cast<uint8_t>(c);
}

inline void TGrepCompiler::AddRange() {
  if (FLastMember < 0) {
    FError = 7;
    return;
  }
  if (FPos + 1 >= FPat.size()) {  // a trailing minus is a member
    AddMember('-');
    return;
  }
  int lo = FLastMember, hi = static_cast<uint8_t>(FPat[++FPos]);
  if (lo > hi) std::swap(lo, hi);
  for (int m = lo; m <= hi; ++m) Cur().Params[static_cast<size_t>(m)] = '*';
  FLastMember = static_cast<uint8_t>(FPat[FPos]);
}

inline void TGrepCompiler::Repeat(char c) {
  const TGrepTokenAct act = c == '*' ? taMult0 : c == '+' ? taMult1 : taOpti;
  TGrepToken& t = Cur();
  if (t.Action == taNormal && t.NumChars > 1) {
    // the last character of a literal is what repeats: it gets a token of its own
    if (FCount >= GrepMaxTokens) {
      FError = 10;
      return;
    }
    const char last = t.Params[static_cast<size_t>(t.NumChars)];
    t.Params[static_cast<size_t>(t.NumChars--)] = '\0';
    if (NewToken(act)) Append(last);
  } else if (t.Action == taNormal && t.NumChars == 1) {
    t.Action = act;
  } else if (t.Action == taSet) {
    t.Action = act;
    t.NumChars = -1;
  } else if (t.Action == taAnyByte) {
    t.Action = act;
    t.NumChars = 0;
  } else {
    FError = 9;
  }
}

inline void TGrepCompiler::CloseSet() {
  if (FNegate)
    for (char& p : Cur().Params) p = p == '*' ? ' ' : '*';
  FNegate = false;
}

inline void TGrepCompiler::Start(char c) {
  switch (c) {
    case '$': case '*': case '+': case '?': FError = 1; break;
    case '(': if (NewToken(taNormal)) FState = csGroup; break;
    case ')': FError = 8; break;
    case '.': NewToken(taAnyByte); FState = csNormal; break;
    case '[': if (NewToken(taSet)) FState = csSetFirst; break;
    case '\\': NewNormal(Next(c)); FState = csNormal; break;
    case ']': FError = 6; break;
    case '^': NewToken(taBol); FState = csNormal; break;
    default: NewNormal(c); FState = csNormal;
  }
}

inline void TGrepCompiler::Normal(char c) {
  switch (c) {
    case '$': if (NewToken(taEol)) FState = csEnd; break;
    case '(': if (NewToken(taNormal)) FState = csGroup; break;
    case ')': FError = 8; break;
    case '*': case '+': case '?': Repeat(c); break;
    case '.': NewToken(taAnyByte); break;
    case '[': if (NewToken(taSet)) FState = csSetFirst; break;
    case ']': FError = 6; break;
    case '^': FError = 2; break;
    default: {
      const char lit = c == '\\' ? Next(c) : c;
      if (Cur().Action == taNormal) Append(lit);
      else NewNormal(lit);
    }
  }
}

inline void TGrepCompiler::SetFirst(char c) {
  FState = csInSet;
  switch (c) {
    case '-': FError = 7; break;
    case '\\': AddMember(Next(c)); break;
    case ']': FError = 4; break;
    case '^': FNegate = true; break;
    default: AddMember(c);
  }
}

inline void TGrepCompiler::InSet(char c) {
  switch (c) {
    case '-': AddRange(); break;
    case '\\': AddMember(Next(c)); break;
    case ']': CloseSet(); FState = csAfterSet; break;
    case '^': FError = 5; break;
    default: AddMember(c);
  }
}

inline void TGrepCompiler::AfterItem(char c) {
  switch (c) {
    case '$': if (NewToken(taEol)) FState = csEnd; break;
    case '(':
      if (FState == csAfterGroup) FState = csGroup;  // the groups join in one token
      else if (NewToken(taNormal)) FState = csGroup;
      break;
    case ')': FError = 8; break;
    case '*': case '+': case '?':
      // A repetition ends the item: a further mark is an error and a
      // following group starts a token of its own.  A repeated empty
      // group holds no characters, which is how a repeated '.' is kept.
      Cur().Action = c == '*' ? taMult0 : c == '+' ? taMult1 : taOpti;
      FState = csNormal;
      break;
    case '-':
      if (FState == csAfterSet) FError = 7;
      else { NewNormal(c); FState = csNormal; }
      break;
    case '.': NewToken(taAnyByte); FState = csNormal; break;
    case '[': if (NewToken(taSet)) FState = csSetFirst; break;
    case '\\': NewNormal(Next(c)); FState = csNormal; break;
    case ']': FError = 6; break;
    case '^': FError = 2; break;
    default: NewNormal(c); FState = csNormal;
  }
}

inline void TGrepCompiler::Group(char c) {
  switch (c) {
    case ')': FState = csAfterGroup; break;
    case '\\': Append(Next(c)); break;
    case '^': FError = 2; break;
    default: Append(c);
  }
}

}  // namespace qel::detail
