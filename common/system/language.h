#pragma once
// The user-interface language tests. Each answer is taken on first use and kept for the life of
// the program: a change of the language setting while it runs is not seen.

// 1 when the primary language of the user interface is Korean (12h), else 0.
int LangIsKorean();
// 1 for Japanese (11h).
int LangIsJapanese();
// 1 for Chinese (04h).
int LangIsChinese();
