// DOS error numbers, as every DOS service of the platform returns them
// (0 = success). Shared by the path mapping and the file services.
#pragma once

constexpr int kDosOk = 0;
constexpr int kDosInvalidFunction = 1;
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyOpenFiles = 4;
constexpr int kDosAccessDenied = 5;
constexpr int kDosInvalidHandle = 6;
constexpr int kDosMcbDestroyed = 7;
constexpr int kDosNoMemory = 8;
constexpr int kDosBadBlock = 9;
constexpr int kDosBadEnvironment = 10;
constexpr int kDosBadFormat = 11;
constexpr int kDosInvalidAccessCode = 12;
constexpr int kDosInvalidData = 13;
constexpr int kDosInvalidDrive = 15;
constexpr int kDosNotSameDevice = 17;
constexpr int kDosNoMoreFiles = 18;
constexpr int kDosSeekError = 25;
constexpr int kDosSharingViolation = 32;
constexpr int kDosFileExists = 80;

