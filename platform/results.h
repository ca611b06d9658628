// Result codes of the platform layer. The values are the ones Windows uses: the run log names
// them (E_FAIL, ERROR_FILE_NOT_FOUND ...), and the process exit code of a failure is one.
#pragma once

#include <cstdint>

using HRESULT = std::int32_t;

// Takes the code unsigned so that it can be written as its usual hex digits; the cast keeps the 32
// bits, and a set top bit makes the result negative. 0x80004005 becomes -2147467259.
constexpr HRESULT make_hresult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

// HRESULT_FROM_WIN32 for the codes that are errors (all Win32 error codes below are).
constexpr HRESULT hresult_from_win32(std::uint32_t error)
{
    // Zero stays S_OK, or success would turn into the failure 0x80070000. Otherwise the low 16
    // bits are kept under the prefix 0x8007: error 2 gives 0x80070002. A code already wrapped this
    // way comes out unchanged.
    return error == 0 ? 0 : make_hresult((error & 0xFFFFu) | 0x80070000u);
}

constexpr HRESULT S_OK = 0;
// Not negative, so it counts as success by sign, yet a comparison with S_OK tells it apart.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = make_hresult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = make_hresult(0x80004002u);
constexpr HRESULT E_POINTER = make_hresult(0x80004003u);
constexpr HRESULT E_ABORT = make_hresult(0x80004004u);
constexpr HRESULT E_FAIL = make_hresult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = make_hresult(0x8000FFFFu);
// Carries the Win32 prefix with code 14, so it differs from
// hresult_from_win32(ERROR_NOT_ENOUGH_MEMORY), which is 0x80070008.
constexpr HRESULT E_OUTOFMEMORY = make_hresult(0x8007000Eu);
// The same value as hresult_from_win32(ERROR_INVALID_PARAMETER), since 0x57 is 87; the two cannot
// be told apart in a result.
constexpr HRESULT E_INVALIDARG = make_hresult(0x80070057u);

// Win32 error codes, as GetLastError reports them.
constexpr std::uint32_t ERROR_SUCCESS = 0;
// These plain codes are positive, so one returned as an HRESULT without hresult_from_win32 would
// pass for success; this one would even equal S_FALSE.
constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr std::uint32_t ERROR_SEEK = 25;
constexpr std::uint32_t ERROR_READ_FAULT = 30;
constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr std::uint32_t ERROR_HANDLE_EOF = 38;
constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_DISK_FULL = 112;
constexpr std::uint32_t ERROR_INVALID_NAME = 123;
constexpr std::uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr std::uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr std::uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr std::uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr std::uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// The media framework's codes.
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = make_hresult(0x00040237u);
// The VFW_S_ codes leave the top bit clear and are positive: success with a remark. A test for
// equality with S_OK rejects them, a test of the sign lets them through.
constexpr HRESULT VFW_S_PARTIAL_RENDER = make_hresult(0x00040242u);
constexpr HRESULT VFW_S_AUDIO_NOT_RENDERED = make_hresult(0x00040257u);
constexpr HRESULT VFW_S_VIDEO_NOT_RENDERED = make_hresult(0x00040258u);
// From here on the top bit is set, so the VFW_E_ codes are negative and count as failures.
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = make_hresult(0x80040200u);
constexpr HRESULT VFW_E_NOT_CONNECTED = make_hresult(0x80040209u);
constexpr HRESULT VFW_E_RUNTIME_ERROR = make_hresult(0x8004020Bu);
constexpr HRESULT VFW_E_NO_INTERFACE = make_hresult(0x80040215u);
constexpr HRESULT VFW_E_NOT_FOUND = make_hresult(0x80040216u);
// SourceFilter::connect_video also gives this for a null renderer.
constexpr HRESULT VFW_E_CANNOT_CONNECT = make_hresult(0x80040217u);
constexpr HRESULT VFW_E_CANNOT_RENDER = make_hresult(0x80040218u);
constexpr HRESULT VFW_E_NOT_STOPPED = make_hresult(0x80040224u);
constexpr HRESULT VFW_E_NOT_PAUSED = make_hresult(0x80040225u);
constexpr HRESULT VFW_E_NOT_RUNNING = make_hresult(0x80040226u);
constexpr HRESULT VFW_E_WRONG_STATE = make_hresult(0x80040227u);
constexpr HRESULT VFW_E_START_TIME_AFTER_END = make_hresult(0x80040228u);
constexpr HRESULT VFW_E_INVALID_RECT = make_hresult(0x80040229u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = make_hresult(0x8004022Au);
constexpr HRESULT VFW_E_DUPLICATE_NAME = make_hresult(0x8004022Du);
constexpr HRESULT VFW_E_TIMEOUT = make_hresult(0x8004022Eu);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = make_hresult(0x8004022Fu);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = make_hresult(0x80040240u);
constexpr HRESULT VFW_E_CANNOT_LOAD_SOURCE_FILTER = make_hresult(0x80040241u);
constexpr HRESULT VFW_E_FILE_TOO_SHORT = make_hresult(0x80040243u);
constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE = make_hresult(0x80040256u);
constexpr HRESULT VFW_E_UNSUPPORTED_AUDIO = make_hresult(0x8004025Cu);
constexpr HRESULT VFW_E_UNSUPPORTED_VIDEO = make_hresult(0x8004025Du);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = make_hresult(0x8004025Fu);
// A video stream whose width or height is not positive gets this too, before a decoder is opened.
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = make_hresult(0x80040265u);

// Status of a drawing call, with the values of the drawing library the engine was written for.
enum Status : std::int32_t {
    // Failures here are positive, unlike those of an HRESULT, so only a comparison with Ok finds
    // them. The enum is unscoped and converts to an integer silently, and its numbers overlap the
    // Win32 ones: 3 is OutOfMemory here but ERROR_PATH_NOT_FOUND above.
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};
