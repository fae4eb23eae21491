/*
 * Describes the memory layout of Windows Runtime objects, so that ordinary C++ virtual calls reach
 * the right method of a system object. One macro list of interface IDs is expanded twice: into a
 * table with names and signatures on every platform, and into GUID constants on Windows. A caller
 * activates a class by name, asks its factory for a statics interface, starts an operation, waits
 * until it has completed and then takes the result with GetResults. Further abilities of the same
 * object are reached through QueryInterface with the numbered interfaces' IDs. The order of
 * virtual methods is the contract here: moving, adding or dropping one in the middle redirects the
 * calls after it.
 */
#pragma once
// The Windows Runtime interfaces the recorder link uses (Windows.Devices.Bluetooth, its
// GenericAttributeProfile and Advertisement namespaces, Windows.Devices.Enumeration,
// Windows.Devices.Radios, Windows.Storage.Streams' buffers), declared from the published Windows
// SDK binary interface: mingw-w64 has no headers for them. Every method slot of each interface is
// kept in its order up to the last one used; the slots never called are placeholders, so that the
// ones after them keep their places. Objects of the system are released through their reference
// counts, never deleted.
//
// The interface IDs of generic instances (an asynchronous operation of a device, a list of services,
// an event handler) are derived from their type signatures by the Windows Runtime rule (SHA-1 over
// a fixed namespace and the signature, read as a name-based UUID). The table below gives each with
// its signature; a Linux test derives every one again and compares, so this part of the header is
// plain C++ that any compiler reads.
#include <cstdint>

namespace velto::platform::winrt {

// X(name, signature, Data1, Data2, Data3, Data4[0..7])
#define VELTO_WINRT_GENERIC_IIDS(X)                                                                                    \
    X(kAsyncLEDevice,                                                                                                  \
      "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Bluetooth.BluetoothLEDevice;{b5ee2f7b-"    \
      "4ad8-4642-ac48-80a0b500e887}))",                                                                                \
      0x375F9D67, 0x74A2, 0x5F91, 0xA1, 0x1D, 0x16, 0x90, 0x93, 0x71, 0x8D, 0x41)                                      \
    X(kAsyncAdapter,                                                                                                   \
      "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Bluetooth.BluetoothAdapter;{7974f04c-"     \
      "5f7a-4a34-9225-a855f84b1a8b}))",                                                                                \
      0x46FCE70C, 0x6C07, 0x5A3A, 0xB7, 0x75, 0x26, 0xF9, 0x94, 0x02, 0x55, 0x3F)                                      \
    X(kAsyncRadio,                                                                                                     \
      "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Radios.Radio;{252118df-b33e-416a-875f-"    \
      "1cf38ae2d83e}))",                                                                                               \
      0xEAC62C40, 0x8DBC, 0x5854, 0x8B, 0xA0, 0xB7, 0xB9, 0x94, 0x0E, 0x73, 0x89)                                      \
    X(kAsyncRadioList,                                                                                                 \
      "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};rc("        \
      "Windows.Devices.Radios.Radio;{252118df-b33e-416a-875f-1cf38ae2d83e})))",                                        \
      0x040B54A1, 0x203E, 0x58F5, 0x94, 0x3F, 0xC1, 0xCC, 0xA8, 0x6B, 0xD5, 0x32)                                      \
    X(kAsyncRadioAccess,                                                                                               \
      "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};enum(Windows.Devices.Radios.RadioAccessStatus;i4))",          \
      0x21FB30EF, 0x072F, 0x502C, 0x98, 0x98, 0xD0, 0xC3, 0xB2, 0xCD, 0x9A, 0xC5)                                      \
    X(kAsyncServicesResult,                                                                                            \
      "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."        \
      "GattDeviceServicesResult;{171dd3ee-016d-419d-838a-576cf475a3d8}))",                                             \
      0xE7C667F6, 0xE874, 0x500F, 0x86, 0xFF, 0x76, 0x0C, 0xA6, 0xF0, 0x7A, 0x58)                                      \
    X(kAsyncCharacteristicsResult,                                                                                     \
      "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."        \
      "GattCharacteristicsResult;{1194945c-b257-4f3e-9db7-f68bc9a9aef2}))",                                            \
      0x0972194A, 0xAC1C, 0x5536, 0x98, 0x86, 0x27, 0xE5, 0x8A, 0x18, 0xF2, 0x73)                                      \
    X(kAsyncWriteResult,                                                                                               \
      "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."        \
      "GattWriteResult;{4991ddb1-cb2b-44f7-99fc-d29a2871dc9b}))",                                                      \
      0xE83B4534, 0xBD14, 0x5A9B, 0xA5, 0x3B, 0x17, 0xCC, 0x02, 0xA2, 0xA8, 0xA8)                                      \
    X(kAsyncCommunicationStatus,                                                                                       \
      "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};enum(Windows.Devices.Bluetooth.GenericAttributeProfile."      \
      "GattCommunicationStatus;i4))",                                                                                  \
      0x3FF69516, 0x1BFB, 0x52E9, 0x9E, 0xE6, 0xE5, 0xCD, 0xB7, 0x8E, 0x16, 0x83)                                      \
    X(kAsyncSession,                                                                                                   \
      "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."        \
      "GattSession;{d23b5143-e04e-4c24-999c-9c256f9856b1}))",                                                          \
      0x6D40B467, 0x46B9, 0x516F, 0x82, 0x08, 0xDB, 0x23, 0xB7, 0x86, 0xEA, 0x48)                                      \
    X(kAsyncDeviceInformation,                                                                                         \
      "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Enumeration.DeviceInformation;{aba0fb95-"  \
      "4398-489d-8e44-e6130927011f}))",                                                                                \
      0x07FAA053, 0xEB2F, 0x5CBA, 0xB2, 0x5B, 0xD9, 0xD5, 0x7B, 0xE6, 0x71, 0x5F)                                      \
    X(kAsyncDeviceInformationCollection,                                                                               \
      "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Enumeration.DeviceInformationCollection;"  \
      "pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};rc(Windows.Devices.Enumeration.DeviceInformation;{aba0fb95-"  \
      "4398-489d-8e44-e6130927011f}))))",                                                                              \
      0x45180254, 0x082E, 0x5274, 0xB2, 0xE7, 0xAC, 0x05, 0x17, 0xF4, 0x4D, 0x07)                                      \
    X(kAsyncPairingResult,                                                                                             \
      "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Enumeration.DevicePairingResult;{"         \
      "072b02bf-"                                                                                                      \
      "dd95-4025-9b37-de51adba37b7}))",                                                                                \
      0x1002DB74, 0x8948, 0x591E, 0x81, 0x5D, 0xE4, 0x0B, 0x66, 0x75, 0x99, 0xA3)                                      \
    X(kServiceList,                                                                                                    \
      "pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."        \
      "GattDeviceService;{ac7b7c05-b33c-47cf-990f-6b8f5577df71}))",                                                    \
      0x7C8E7FDD, 0xA1A1, 0x528A, 0x81, 0xD1, 0x29, 0x67, 0x69, 0x22, 0x7A, 0x08)                                      \
    X(kCharacteristicList,                                                                                             \
      "pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."        \
      "GattCharacteristic;{59cb50c1-5934-4f68-a198-eb864fa44e6b}))",                                                   \
      0xCB3AB3AE, 0xB561, 0x504F, 0xA8, 0x08, 0x59, 0x9D, 0xEC, 0xEB, 0x2D, 0xF4)                                      \
    X(kRadioList,                                                                                                      \
      "pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};rc(Windows.Devices.Radios.Radio;{252118df-b33e-416a-875f-"    \
      "1cf38ae2d83e}))",                                                                                               \
      0x65066C36, 0x090B, 0x5466, 0xB8, 0xE5, 0xE7, 0x56, 0x5D, 0xC3, 0x41, 0x75)                                      \
    X(kDeviceInformationList,                                                                                          \
      "pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};rc(Windows.Devices.Enumeration.DeviceInformation;{aba0fb95-"  \
      "4398-489d-8e44-e6130927011f}))",                                                                                \
      0xE170688F, 0x3495, 0x5BF6, 0xAA, 0xB5, 0x9C, 0xAC, 0x17, 0xE0, 0xF1, 0x0F)                                      \
    X(kByteReference, "pinterface({61c17706-2d65-11e0-9ae8-d48564015472};u1)", 0xE5198CC8, 0x2873, 0x55F5, 0xB0, 0xA1, \
      0x84, 0xFF, 0x9E, 0x4A, 0xAD, 0x62)                                                                              \
    X(kConnectionStatusHandler,                                                                                        \
      "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.Devices.Bluetooth.BluetoothLEDevice;{b5ee2f7b-"    \
      "4ad8-4642-ac48-80a0b500e887});cinterface(IInspectable))",                                                       \
      0xA90661E2, 0x372E, 0x5D1E, 0xBB, 0xBB, 0xB8, 0xA2, 0xCE, 0x0E, 0x7C, 0x4D)                                      \
    X(kValueChangedHandler,                                                                                            \
      "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."        \
      "GattCharacteristic;{59cb50c1-5934-4f68-a198-eb864fa44e6b});rc(Windows.Devices.Bluetooth."                       \
      "GenericAttributeProfile.GattValueChangedEventArgs;{d21bdb54-06e3-4ed8-a263-acfac8ba7313}))",                    \
      0xC1F420F6, 0x6292, 0x5760, 0xA2, 0xC9, 0x9D, 0xDF, 0x98, 0x68, 0x3C, 0xFC)                                      \
    X(kReceivedHandler,                                                                                                \
      "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.Devices.Bluetooth.Advertisement."                  \
      "BluetoothLEAdvertisementWatcher;{a6ac336f-f3d3-4297-8d6c-c81ea6623f40});rc(Windows.Devices.Bluetooth."          \
      "Advertisement.BluetoothLEAdvertisementReceivedEventArgs;{27987ddf-e596-41be-8d43-9e6731d4a913}))",              \
      0x90EB4ECA, 0xD465, 0x5EA0, 0xA6, 0x1C, 0x03, 0x3C, 0x8C, 0x5E, 0xCE, 0xF2)                                      \
    X(kStoppedHandler,                                                                                                 \
      "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.Devices.Bluetooth.Advertisement."                  \
      "BluetoothLEAdvertisementWatcher;{a6ac336f-f3d3-4297-8d6c-c81ea6623f40});rc(Windows.Devices.Bluetooth."          \
      "Advertisement.BluetoothLEAdvertisementWatcherStoppedEventArgs;{dd40f84d-e7b9-43e3-9c04-0685d085fd8c}))",        \
      0x9936A4DB, 0xDC99, 0x55C3, 0x9E, 0x9B, 0xBF, 0x48, 0x54, 0xBD, 0x9E, 0xAB)                                      \
    X(kPairingRequestedHandler,                                                                                        \
      "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.Devices.Enumeration."                              \
      "DeviceInformationCustomPairing;{85138c02-4ee6-4914-8370-107a39144c0e});rc(Windows.Devices.Enumeration."         \
      "DevicePairingRequestedEventArgs;{f717fc56-de6b-487f-8376-0180aca69963}))",                                      \
      0xFA65231F, 0x4178, 0x5DE1, 0xB2, 0xCC, 0x03, 0xE2, 0x2D, 0x77, 0x02, 0xB4)

// One row of the ID list, in plain integer types so that it compiles without windows.h. The four
// data fields follow the layout of a GUID. In each row data3 begins with the hex digit 5 and
// data4[0] lies between 0x80 and 0xBF, as a name-based SHA-1 UUID requires, which gives a quick
// check on a newly typed row.
struct GenericIid {
    // Holds the constant's own identifier as text, so a failed comparison can say which row is
    // wrong.
    const char* name;
    // The exact text that is hashed: a changed letter, brace or semicolon gives a different ID.
    const char* signature;
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

// Expands one list entry to one initializer. The # operator turns the identifier into text, so
// kByteReference becomes GenericIid{"kByteReference", signature, 0xE5198CC8, 0x2873, 0x55F5,
// {0xB0, 0xA1, ...}}, and the trailing comma separates it from the next row.
#define VELTO_WINRT_TABLE_ROW(name, signature, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    GenericIid{#name, signature, d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}},
// The array takes its length from the list, so a new X(...) entry appears here and among the GUID
// constants without a count to update.
inline constexpr GenericIid kGenericIids[] = {VELTO_WINRT_GENERIC_IIDS(VELTO_WINRT_TABLE_ROW)};
#undef VELTO_WINRT_TABLE_ROW

}  // namespace velto::platform::winrt

#ifdef _WIN32
#include <windows.h>
#include <asyncinfo.h>
#include <inspectable.h>
#include <winstring.h>

namespace velto::platform::winrt {

// The second reading of the list ignores the signature and defines a GUID under the entry's name.
// The macro supplies the closing semicolon, which is why the expansion below has none.
#define VELTO_WINRT_GUID(name, signature, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    inline constexpr GUID name{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};
// These identifiers do not clash with the table above, which holds the same names only as strings.
VELTO_WINRT_GENERIC_IIDS(VELTO_WINRT_GUID)
#undef VELTO_WINRT_GUID

using Token = INT64;  // EventRegistrationToken

// An operation object is asked for this interface to learn its state; the interface itself is
// declared in asyncinfo.h. Its status is compared with the kAsync values below before GetResults
// is called.
inline constexpr GUID kIAsyncInfo{0x00000036, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Enumerations as the binary interface passes them.
inline constexpr INT32 kAsyncStarted = 0, kAsyncCompleted = 1, kAsyncCanceled = 2, kAsyncError = 3;
// Values read through IBluetoothLEDevice::get_ConnectionStatus.
inline constexpr INT32 kDisconnected = 0, kConnected = 1;  // BluetoothConnectionStatus
// Makes a service lookup ask the device itself rather than answer from what the system remembers
// of it.
inline constexpr INT32 kUncached = 1;                      // BluetoothCacheMode
// GattCommunicationStatus, the outcome of the exchange with the device. It is separate from the
// HRESULT: a call can return S_OK, its operation can complete, and the status can still be
// kGattUnreachable.
inline constexpr INT32 kGattSuccess = 0, kGattUnreachable = 1, kGattProtocolError = 2, kGattAccessDenied = 3;
// The peer sends no acknowledgement for such a write, so a success status does not prove that the
// device has processed the data.
inline constexpr INT32 kWriteWithoutResponse = 1;                          // GattWriteOption
// Written to a characteristic to switch its notifications off (0) or on (1).
inline constexpr INT32 kCccdNone = 0, kCccdNotify = 1;                     // client characteristic configuration
inline constexpr INT32 kActiveScanning = 1;                                // BluetoothLEScanningMode
inline constexpr INT32 kRadioOn = 1;                                       // RadioState
// A radio list can also hold Wi-Fi and other radios, so the kind has to be compared before the
// state means anything for Bluetooth.
inline constexpr INT32 kRadioBluetooth = 3;                                // RadioKind
inline constexpr INT32 kAccessAllowed = 1;                                 // RadioAccessStatus
// Tells the enumeration calls which sort of object an ID names; an ID looked up under a different
// kind is not found.
inline constexpr INT32 kAssociationEndpoint = 5;                           // DeviceInformationKind
// Passed as the minimum level when pairing: default leaves the choice to the system, encryption
// demands an encrypted link.
inline constexpr INT32 kProtectionDefault = 0, kProtectionEncryption = 2;  // DevicePairingProtectionLevel
// A set of flags, hence unsigned: confirm only (1), display PIN (2), provide PIN (4) and confirm
// matching PIN (8), so 1 + 2 + 4 + 8 = 15. A pairing request then reports the one kind that was
// chosen.
inline constexpr UINT32 kOfferedPairingKinds = 15;                         // ConfirmOnly..ConfirmPinMatch

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Placeholder methods: each stands for one slot that is never called. Pure here; an implementation
// of the interfaces (a test double) defines VELTO_RT_UNUSED_BODY to give them all one body.
#ifndef VELTO_RT_UNUSED_BODY
#define VELTO_RT_UNUSED_BODY = 0
#endif
// The ## operator builds the name, so VELTO_RT_UNUSED(get_Name) declares unused_get_Name.
// Parameters are left out, so a placeholder holds a position but cannot be called as the real
// method: to use one, replace it in the same place with its full declaration. An alternative body
// must be defined before this header is included.
#define VELTO_RT_UNUSED(n) virtual HRESULT STDMETHODCALLTYPE unused_##n() VELTO_RT_UNUSED_BODY

// Windows.Foundation generics: an asynchronous operation's result, a read-only list, an event
// handler, a boxed value.
template <class T>
struct IAsyncOperationOf : IInspectable {
    // With both completion slots as placeholders, no callback can be set through this declaration,
    // so the end of an operation is learned from its IAsyncInfo status. IUnknown and IInspectable
    // fill slots 0 to 5, which puts these two at 6 and 7 and GetResults at 8.
    VELTO_RT_UNUSED(put_Completed);
    VELTO_RT_UNUSED(get_Completed);
    // Valid only once the operation has completed; before that it returns an error. T is the type
    // as it crosses the binary interface: a pointer for an object, INT32 for an enumeration. A
    // pointer received here carries a reference that the caller must release.
    virtual HRESULT STDMETHODCALLTYPE GetResults(T* results) = 0;
};
// A read-only list, walked by index from 0 to get_Size minus one.
template <class T>
struct IVectorViewOf : IInspectable {
    // An index at or past the size returns an error. An interface pointer placed in item has its
    // own reference, independent of the list's, and must be released separately.
    virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, T* item) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) = 0;
    VELTO_RT_UNUSED(IndexOf);
    VELTO_RT_UNUSED(GetMany);
};
// Delegates derive from IUnknown and not from IInspectable, so Invoke sits at slot 3 rather than
// 6; changing the base would break event delivery. The program implements this interface, and its
// QueryInterface has to recognise the matching handler ID from the list, such as
// kValueChangedHandler.
template <class Sender, class Args>
struct ITypedHandler : IUnknown {
    // Both pointers are borrowed for the length of the call. A handler that keeps one for later
    // must add a reference first.
    virtual HRESULT STDMETHODCALLTYPE Invoke(Sender* sender, Args* args) = 0;
};
// A boxed value that may be absent: the pointer to the box is null when there is no value, so it
// has to be checked before get_Value. The byte form has the ID kByteReference.
template <class T>
struct IReferenceOf : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Value(T* value) = 0;
};

// Ends an object's use of system resources at once, without waiting for the last reference to go.
// It is reached by QueryInterface on the object to be closed, and the reference must still be
// released afterwards.
struct IClosable : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};
inline constexpr GUID kIClosable{0x30D5A829, 0x7FA4, 0x4026, {0x83, 0xBB, 0xD7, 0x5B, 0xAE, 0x4E, 0xA9, 0x9E}};

// Windows.Storage.Streams
struct IBuffer : IInspectable {
    // Capacity is the room allocated, length the part that holds data; readers must go by the
    // length.
    virtual HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Length(UINT32* value) = 0;
    // A new buffer has length 0, so the length must be set once bytes are written, and it may not
    // exceed the capacity. To send 20 bytes, create with capacity 20, copy them in, then set the
    // length to 20; without the last step the write would carry nothing.
    virtual HRESULT STDMETHODCALLTYPE put_Length(UINT32 value) = 0;
};
// Implemented by the activation factory of kBufferClass.
struct IBufferFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Create(UINT32 capacity, IBuffer** value) = 0;
};
// Classic COM access to a buffer's memory, derived from IUnknown, so Buffer is at slot 3. It is
// obtained by QueryInterface on an IBuffer.
struct IBufferByteAccess : IUnknown {
    // The pointer belongs to the buffer and is valid only while a reference to that buffer is
    // held; it must not be freed.
    virtual HRESULT STDMETHODCALLTYPE Buffer(BYTE** value) = 0;
};
inline constexpr GUID kIBuffer{0x905A0FE0, 0xBC53, 0x11DF, {0x8C, 0x49, 0x00, 0x1E, 0x4F, 0xC6, 0x86, 0xDA}};
inline constexpr GUID kIBufferFactory{0x71AF914D, 0xC10F, 0x484B, {0xBC, 0x50, 0x14, 0xBC, 0x62, 0x3B, 0x3A, 0x27}};
// Differs from kIBuffer in one byte only, 0x905A0FEF against 0x905A0FE0, so the two are easy to
// confuse.
inline constexpr GUID kIBufferByteAccess{0x905A0FEF, 0xBC53, 0x11DF, {0x8C, 0x49, 0x00, 0x1E, 0x4F, 0xC6, 0x86, 0xDA}};

// Windows.Devices.Radios
struct IRadio : IInspectable {
    // Three placeholders take slots 6 to 8, which puts get_State at 9; get_Name at 10 keeps
    // get_Kind at 11.
    VELTO_RT_UNUSED(SetStateAsync);
    VELTO_RT_UNUSED(add_StateChanged);
    VELTO_RT_UNUSED(remove_StateChanged);
    virtual HRESULT STDMETHODCALLTYPE get_State(INT32* value) = 0;
    VELTO_RT_UNUSED(get_Name);
    virtual HRESULT STDMETHODCALLTYPE get_Kind(INT32* value) = 0;
};
// Reached through the activation factory of kRadioClass.
struct IRadioStatics : IInspectable {
    // The result has two generic layers, each with an ID of its own: kAsyncRadioList for the
    // operation and kRadioList for the list it yields.
    virtual HRESULT STDMETHODCALLTYPE GetRadiosAsync(IAsyncOperationOf<IVectorViewOf<IRadio*>*>** operation) = 0;
    VELTO_RT_UNUSED(GetDeviceSelector);
    VELTO_RT_UNUSED(FromIdAsync);
    // The result is a plain INT32 to compare with kAccessAllowed; this operation's ID is
    // kAsyncRadioAccess.
    virtual HRESULT STDMETHODCALLTYPE RequestAccessAsync(IAsyncOperationOf<INT32>** operation) = 0;
};
// The same ID stands inside the kAsyncRadio signature, because a runtime class is described there
// by its name and its default interface. A wrong digit in either place would make the two
// disagree.
inline constexpr GUID kIRadio{0x252118DF, 0xB33E, 0x416A, {0x87, 0x5F, 0x1C, 0xF3, 0x8A, 0xE2, 0xD8, 0x3E}};
inline constexpr GUID kIRadioStatics{0x5FB6A12E, 0x67CB, 0x46AE, {0xAA, 0xE9, 0x65, 0x91, 0x9F, 0x86, 0xEF, 0xF4}};

// Windows.Devices.Bluetooth
struct IBluetoothAdapter : IInspectable {
    VELTO_RT_UNUSED(get_DeviceId);
    VELTO_RT_UNUSED(get_BluetoothAddress);
    VELTO_RT_UNUSED(get_IsClassicSupported);
    // The Windows type boolean is one byte wide, unlike the four-byte BOOL; passing a BOOL here
    // would leave three of its bytes unset.
    virtual HRESULT STDMETHODCALLTYPE get_IsLowEnergySupported(boolean* value) = 0;
    VELTO_RT_UNUSED(get_IsPeripheralRoleSupported);
    VELTO_RT_UNUSED(get_IsCentralRoleSupported);
    VELTO_RT_UNUSED(get_IsAdvertisementOffloadSupported);
    // Leads from the adapter to its own radio, whose get_State tells whether Bluetooth is switched
    // on. Seven slots precede it, so it sits at 13.
    virtual HRESULT STDMETHODCALLTYPE GetRadioAsync(IAsyncOperationOf<IRadio*>** operation) = 0;
};
// Static methods of a runtime class live on its activation factory, here the one for
// kBluetoothAdapterClass.
struct IBluetoothAdapterStatics : IInspectable {
    VELTO_RT_UNUSED(GetDeviceSelector);
    VELTO_RT_UNUSED(FromIdAsync);
    // On a machine without an adapter the operation completes with a null pointer, so success
    // alone does not mean that there is an object to use.
    virtual HRESULT STDMETHODCALLTYPE GetDefaultAsync(IAsyncOperationOf<IBluetoothAdapter*>** operation) = 0;
};
inline constexpr GUID kIBluetoothAdapter{0x7974F04C, 0x5F7A, 0x4A34, {0x92, 0x25, 0xA8, 0x55, 0xF8, 0x4B, 0x1A, 0x8B}};
inline constexpr GUID kIBluetoothAdapterStatics{
    0x8B02FB6A, 0xAC4C, 0x4741, {0x86, 0x61, 0x8E, 0xAB, 0x7D, 0x17, 0xEA, 0x9F}};

// An opaque token: it comes from IBluetoothLEDevice4::get_BluetoothDeviceId and goes into
// IGattSessionStatics::FromDeviceIdAsync. Its own methods are not declared, so only the base ones
// can be called.
struct IBluetoothDeviceId : IInspectable {};  // only handed on

// Declared ahead because the handler type names the device and the device's methods name the
// handler. Pointers to an incomplete type are enough for both.
struct IBluetoothLEDevice;
using IConnectionStatusHandler = ITypedHandler<IBluetoothLEDevice, IInspectable>;
struct IBluetoothLEDevice : IInspectable {
    // The string belongs to the caller, who frees it with WindowsDeleteString; this holds for the
    // other HSTRING results below too.
    virtual HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING* value) = 0;
    VELTO_RT_UNUSED(get_Name);
    VELTO_RT_UNUSED(get_GattServices);
    virtual HRESULT STDMETHODCALLTYPE get_ConnectionStatus(INT32* value) = 0;
    // A Bluetooth address has 48 bits, held in the low part of the 64-bit value.
    virtual HRESULT STDMETHODCALLTYPE get_BluetoothAddress(UINT64* value) = 0;
    VELTO_RT_UNUSED(GetGattService);
    VELTO_RT_UNUSED(add_NameChanged);
    VELTO_RT_UNUSED(remove_NameChanged);
    VELTO_RT_UNUSED(add_GattServicesChanged);
    VELTO_RT_UNUSED(remove_GattServicesChanged);
    // The handler's second argument is a bare IInspectable with no status to read, so a handler
    // has to call get_ConnectionStatus for the new state. The token is the only way to remove the
    // handler again and must be kept.
    virtual HRESULT STDMETHODCALLTYPE add_ConnectionStatusChanged(IConnectionStatusHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ConnectionStatusChanged(Token token) = 0;
};
struct IGattDeviceServicesResult;
// A later interface of the same device object. It has a method table of its own, so it must be
// obtained with QueryInterface and kIBluetoothLEDevice3; casting an IBluetoothLEDevice pointer
// would call the wrong slots.
struct IBluetoothLEDevice3 : IInspectable {
    VELTO_RT_UNUSED(get_DeviceAccessInformation);
    VELTO_RT_UNUSED(RequestAccessAsync);
    VELTO_RT_UNUSED(GetGattServicesAsync);
    VELTO_RT_UNUSED(GetGattServicesWithCacheModeAsync);
    VELTO_RT_UNUSED(GetGattServicesForUuidAsync);
    // Looks for one service by its UUID, at slot 11 after five placeholders. The service's GUID is
    // passed by value. Completion only means that the search has ended: the result's get_Status
    // has to be kGattSuccess before its list is used.
    virtual HRESULT STDMETHODCALLTYPE GetGattServicesForUuidWithCacheModeAsync(
        GUID service, INT32 cache_mode, IAsyncOperationOf<IGattDeviceServicesResult*>** operation) = 0;
};
// Exists here for one step: turning a device into the ID object from which a GATT session is
// opened.
struct IBluetoothLEDevice4 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_BluetoothDeviceId(IBluetoothDeviceId** value) = 0;
};
struct IBluetoothLEDeviceStatics : IInspectable {
    // Takes the system's device ID string, as returned by get_DeviceId or by enumeration, and not
    // a Bluetooth address.
    virtual HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING id, IAsyncOperationOf<IBluetoothLEDevice*>** operation) = 0;
    // Has no parameter for the address type. The form in IBluetoothLEDeviceStatics2 takes one, for
    // a device whose type is known from its advertisement.
    virtual HRESULT STDMETHODCALLTYPE FromBluetoothAddressAsync(UINT64 address,
                                                                IAsyncOperationOf<IBluetoothLEDevice*>** operation) = 0;
    VELTO_RT_UNUSED(GetDeviceSelector);
};
struct IBluetoothLEDeviceStatics2 : IInspectable {
    // Yields a filter string rather than devices; IDeviceInformationStatics::FindAllAsyncAqsFilter
    // takes it and does the search.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceSelectorFromPairingState(boolean paired, HSTRING* selector) = 0;
    VELTO_RT_UNUSED(GetDeviceSelectorFromConnectionStatus);
    VELTO_RT_UNUSED(GetDeviceSelectorFromDeviceName);
    VELTO_RT_UNUSED(GetDeviceSelectorFromBluetoothAddress);
    VELTO_RT_UNUSED(GetDeviceSelectorFromBluetoothAddressWithBluetoothAddressType);
    VELTO_RT_UNUSED(GetDeviceSelectorFromAppearance);
    // The type tells a public address from a random one and comes from get_BluetoothAddressType of
    // a received advertisement. The five placeholders before it put it at slot 12.
    virtual HRESULT STDMETHODCALLTYPE FromBluetoothAddressWithBluetoothAddressTypeAsync(
        UINT64 address, INT32 type, IAsyncOperationOf<IBluetoothLEDevice*>** operation) = 0;
};
// Also part of the signatures of kAsyncLEDevice and kConnectionStatusHandler, where it must stay
// identical.
inline constexpr GUID kIBluetoothLEDevice{0xB5EE2F7B, 0x4AD8, 0x4642, {0xAC, 0x48, 0x80, 0xA0, 0xB5, 0x00, 0xE8, 0x87}};
inline constexpr GUID kIBluetoothLEDevice3{
    0xAEE9E493, 0x44AC, 0x40DC, {0xAF, 0x33, 0xB2, 0xC1, 0x3C, 0x01, 0xCA, 0x46}};
inline constexpr GUID kIBluetoothLEDevice4{
    0x2B605031, 0x2248, 0x4B2F, {0xAC, 0xF0, 0x7C, 0xEE, 0x36, 0xFC, 0x58, 0x70}};
inline constexpr GUID kIBluetoothLEDeviceStatics{
    0xC8CF1A19, 0xF0B6, 0x4BF0, {0x86, 0x89, 0x41, 0x30, 0x3D, 0xE2, 0xD9, 0xF4}};
inline constexpr GUID kIBluetoothLEDeviceStatics2{
    0x5F12C06B, 0x3BAC, 0x43E8, {0xAD, 0x16, 0x56, 0x32, 0x71, 0xBD, 0x41, 0xC2}};

// Windows.Devices.Bluetooth.GenericAttributeProfile
struct IGattWriteResult : IInspectable {
    // Holds one of the kGatt values. It has to be checked even when the write operation has
    // completed without an error.
    virtual HRESULT STDMETHODCALLTYPE get_Status(INT32* value) = 0;
    // The device's own error byte, boxed. It is present when the status is kGattProtocolError;
    // otherwise the pointer is null.
    virtual HRESULT STDMETHODCALLTYPE get_ProtocolError(IReferenceOf<BYTE>** value) = 0;
};
struct IGattValueChangedEventArgs : IInspectable {
    // The new value as a buffer: get_Length gives the byte count, and QueryInterface for
    // kIBufferByteAccess gives the bytes. The buffer reference is the handler's to release.
    virtual HRESULT STDMETHODCALLTYPE get_CharacteristicValue(IBuffer** value) = 0;
    VELTO_RT_UNUSED(get_Timestamp);
};
// Needed ahead of the alias for the same circular reason as the device type above.
struct IGattCharacteristic;
using IValueChangedHandler = ITypedHandler<IGattCharacteristic, IGattValueChangedEventArgs>;
struct IGattCharacteristic : IInspectable {
    // Thirteen placeholders fill slots 6 to 18, so the first method used is at 19. Leaving one out
    // would turn a subscription into a call of its neighbour.
    VELTO_RT_UNUSED(GetDescriptors);
    VELTO_RT_UNUSED(get_CharacteristicProperties);
    VELTO_RT_UNUSED(get_ProtectionLevel);
    VELTO_RT_UNUSED(put_ProtectionLevel);
    VELTO_RT_UNUSED(get_UserDescription);
    VELTO_RT_UNUSED(get_Uuid);
    VELTO_RT_UNUSED(get_AttributeHandle);
    VELTO_RT_UNUSED(get_PresentationFormats);
    VELTO_RT_UNUSED(ReadValueAsync);
    VELTO_RT_UNUSED(ReadValueWithCacheModeAsync);
    VELTO_RT_UNUSED(WriteValueAsync);
    VELTO_RT_UNUSED(WriteValueWithOptionAsync);
    VELTO_RT_UNUSED(ReadClientCharacteristicConfigurationDescriptorAsync);
    // Writes kCccdNotify to start notifications and kCccdNone to stop them. The result is a bare
    // GattCommunicationStatus, so a protocol error arrives without the device's error byte. The
    // operation's ID is kAsyncCommunicationStatus.
    virtual HRESULT STDMETHODCALLTYPE
    WriteClientCharacteristicConfigurationDescriptorAsync(INT32 value, IAsyncOperationOf<INT32>** operation) = 0;
    // Registers on this side only: values arrive once the device has also been told to notify.
    // Adding the handler before that write keeps the first notification from being missed.
    virtual HRESULT STDMETHODCALLTYPE add_ValueChanged(IValueChangedHandler* handler, Token* token) = 0;
    // Takes the token from add_ValueChanged on the same object.
    virtual HRESULT STDMETHODCALLTYPE remove_ValueChanged(Token token) = 0;
};
struct IGattCharacteristic3 : IInspectable {
    VELTO_RT_UNUSED(GetDescriptorsAsync);
    VELTO_RT_UNUSED(GetDescriptorsWithCacheModeAsync);
    VELTO_RT_UNUSED(GetDescriptorsForUuidAsync);
    VELTO_RT_UNUSED(GetDescriptorsForUuidWithCacheModeAsync);
    VELTO_RT_UNUSED(WriteValueWithResultAsync);
    // The option selects a write with or without acknowledgement, and the result object carries
    // both a status and the device's error byte. The data sent is the buffer's length, not its
    // capacity.
    virtual HRESULT STDMETHODCALLTYPE WriteValueWithResultAndOptionAsync(
        IBuffer* value, INT32 option, IAsyncOperationOf<IGattWriteResult*>** operation) = 0;
    // Does the same descriptor write as the method in IGattCharacteristic, but answers with an
    // IGattWriteResult, so a refusal can be reported with its protocol error.
    virtual HRESULT STDMETHODCALLTYPE WriteClientCharacteristicConfigurationDescriptorWithResultAsync(
        INT32 value, IAsyncOperationOf<IGattWriteResult*>** operation) = 0;
};
struct IGattCharacteristicsResult : IInspectable {
    // Comes first: the list from get_Characteristics is meaningful only with kGattSuccess, and it
    // can be empty even then if the UUID is not present.
    virtual HRESULT STDMETHODCALLTYPE get_Status(INT32* value) = 0;
    VELTO_RT_UNUSED(get_ProtocolError);
    virtual HRESULT STDMETHODCALLTYPE get_Characteristics(IVectorViewOf<IGattCharacteristic*>** value) = 0;
};
// No method of this interface is used directly. It serves as the element type of a service list,
// and each element is then asked for IGattDeviceService3.
struct IGattDeviceService : IInspectable {
    VELTO_RT_UNUSED(GetCharacteristics);
    VELTO_RT_UNUSED(GetIncludedServices);
    VELTO_RT_UNUSED(get_DeviceId);
    VELTO_RT_UNUSED(get_Uuid);
    VELTO_RT_UNUSED(get_AttributeHandle);
};
struct IGattDeviceService3 : IInspectable {
    VELTO_RT_UNUSED(get_DeviceAccessInformation);
    VELTO_RT_UNUSED(get_Session);
    VELTO_RT_UNUSED(get_SharingMode);
    VELTO_RT_UNUSED(RequestAccessAsync);
    VELTO_RT_UNUSED(OpenAsync);
    VELTO_RT_UNUSED(GetCharacteristicsAsync);
    VELTO_RT_UNUSED(GetCharacteristicsWithCacheModeAsync);
    // Unlike the service lookup, this call takes no cache mode. The result is an operation with
    // the ID kAsyncCharacteristicsResult, whose list has the ID kCharacteristicList.
    virtual HRESULT STDMETHODCALLTYPE
    GetCharacteristicsForUuidAsync(GUID characteristic, IAsyncOperationOf<IGattCharacteristicsResult*>** operation) = 0;
};
// Same shape as the characteristics result: the status at slot 6, a placeholder at 7 and the list
// at 8.
struct IGattDeviceServicesResult : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Status(INT32* value) = 0;
    VELTO_RT_UNUSED(get_ProtocolError);
    virtual HRESULT STDMETHODCALLTYPE get_Services(IVectorViewOf<IGattDeviceService*>** value) = 0;
};
// The system's record of the GATT connection to one device, opened from its ID object.
struct IGattSession : IInspectable {
    VELTO_RT_UNUSED(get_DeviceId);
    VELTO_RT_UNUSED(get_CanMaintainConnection);
    // With a true value the system tries to keep the connection up and to restore it when the
    // device comes back; this holds only while the session object stays open.
    virtual HRESULT STDMETHODCALLTYPE put_MaintainConnection(boolean value) = 0;
    VELTO_RT_UNUSED(get_MaintainConnection);
    // The size includes the protocol header. A notification or a write without response spends 3
    // bytes on it, so a PDU of 247 leaves 244 for data. The value is negotiated for each
    // connection and is best read after connecting.
    virtual HRESULT STDMETHODCALLTYPE get_MaxPduSize(UINT16* value) = 0;
};
struct IGattSessionStatics : IInspectable {
    // The argument comes from IBluetoothLEDevice4, not from the device's string ID.
    virtual HRESULT STDMETHODCALLTYPE FromDeviceIdAsync(IBluetoothDeviceId* id,
                                                        IAsyncOperationOf<IGattSession*>** operation) = 0;
};
inline constexpr GUID kIGattWriteResult{0x4991DDB1, 0xCB2B, 0x44F7, {0x99, 0xFC, 0xD2, 0x9A, 0x28, 0x71, 0xDC, 0x9B}};
inline constexpr GUID kIGattValueChangedEventArgs{
    0xD21BDB54, 0x06E3, 0x4ED8, {0xA2, 0x63, 0xAC, 0xFA, 0xC8, 0xBA, 0x73, 0x13}};
inline constexpr GUID kIGattCharacteristic{
    0x59CB50C1, 0x5934, 0x4F68, {0xA1, 0x98, 0xEB, 0x86, 0x4F, 0xA4, 0x4E, 0x6B}};
inline constexpr GUID kIGattCharacteristic3{
    0x3F3C663E, 0x93D4, 0x406B, {0xB8, 0x17, 0xDB, 0x81, 0xF8, 0xED, 0x53, 0xB3}};
inline constexpr GUID kIGattCharacteristicsResult{
    0x1194945C, 0xB257, 0x4F3E, {0x9D, 0xB7, 0xF6, 0x8B, 0xC9, 0xA9, 0xAE, 0xF2}};
// Must match the ID within the kServiceList signature, since that list's elements are of this
// interface.
inline constexpr GUID kIGattDeviceService{0xAC7B7C05, 0xB33C, 0x47CF, {0x99, 0x0F, 0x6B, 0x8F, 0x55, 0x77, 0xDF, 0x71}};
inline constexpr GUID kIGattDeviceService3{
    0xB293A950, 0x0C53, 0x437C, {0xA9, 0xB3, 0x5C, 0x32, 0x10, 0xC6, 0xE5, 0x69}};
inline constexpr GUID kIGattDeviceServicesResult{
    0x171DD3EE, 0x016D, 0x419D, {0x83, 0x8A, 0x57, 0x6C, 0xF4, 0x75, 0xA3, 0xD8}};
inline constexpr GUID kIGattSession{0xD23B5143, 0xE04E, 0x4C24, {0x99, 0x9C, 0x9C, 0x25, 0x6F, 0x98, 0x56, 0xB1}};
inline constexpr GUID kIGattSessionStatics{
    0x2E65B95C, 0x539F, 0x4DB7, {0x82, 0xA8, 0x73, 0xBD, 0xBB, 0xF7, 0x3E, 0xBF}};

// Windows.Devices.Bluetooth.Advertisement
struct IBluetoothLEAdvertisement : IInspectable {
    VELTO_RT_UNUSED(get_Flags);
    VELTO_RT_UNUSED(put_Flags);
    // An advertisement without a name gives an empty string, which an HSTRING represents as a null
    // handle, so null is not a failure here.
    virtual HRESULT STDMETHODCALLTYPE get_LocalName(HSTRING* value) = 0;
};
// Describes one received packet, so the same device shows up again and again during a scan.
struct IBluetoothLEAdvertisementReceivedEventArgs : IInspectable {
    // A signed value in dBm, usually negative: -50 is a stronger signal than -80.
    virtual HRESULT STDMETHODCALLTYPE get_RawSignalStrengthInDBm(INT16* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BluetoothAddress(UINT64* value) = 0;
    VELTO_RT_UNUSED(get_AdvertisementType);
    VELTO_RT_UNUSED(get_Timestamp);
    // Returns a separate object with its own reference; the name is read from there.
    virtual HRESULT STDMETHODCALLTYPE get_Advertisement(IBluetoothLEAdvertisement** value) = 0;
};
// An extension of the received arguments, asked for with QueryInterface. A Windows release without
// it answers with an error, and then the address type is unknown.
struct IBluetoothLEAdvertisementReceivedEventArgs2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_BluetoothAddressType(INT32* value) = 0;
};
// Tells the reason a scan ended, so a handler can separate a requested stop from a radio failure.
struct IBluetoothLEAdvertisementWatcherStoppedEventArgs : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Error(INT32* value) = 0;
};
// Declared ahead for the two handler aliases, which the watcher's own methods then use.
struct IBluetoothLEAdvertisementWatcher;
using IReceivedHandler = ITypedHandler<IBluetoothLEAdvertisementWatcher, IBluetoothLEAdvertisementReceivedEventArgs>;
using IStoppedHandler =
    ITypedHandler<IBluetoothLEAdvertisementWatcher, IBluetoothLEAdvertisementWatcherStoppedEventArgs>;
struct IBluetoothLEAdvertisementWatcher : IInspectable {
    // Six placeholders put put_ScanningMode at slot 12, and four more put Start at 17.
    VELTO_RT_UNUSED(get_MinSamplingInterval);
    VELTO_RT_UNUSED(get_MaxSamplingInterval);
    VELTO_RT_UNUSED(get_MinOutOfRangeTimeout);
    VELTO_RT_UNUSED(get_MaxOutOfRangeTimeout);
    VELTO_RT_UNUSED(get_Status);
    VELTO_RT_UNUSED(get_ScanningMode);
    // Belongs before Start. In active mode the system also requests scan responses, where many
    // devices put their name; passive listening would miss those.
    virtual HRESULT STDMETHODCALLTYPE put_ScanningMode(INT32 value) = 0;
    VELTO_RT_UNUSED(get_SignalStrengthFilter);
    VELTO_RT_UNUSED(put_SignalStrengthFilter);
    VELTO_RT_UNUSED(get_AdvertisementFilter);
    VELTO_RT_UNUSED(put_AdvertisementFilter);
    // Returns without waiting for a device. Handlers should be in place first, or early packets go
    // unheard.
    virtual HRESULT STDMETHODCALLTYPE Start() = 0;
    // Only asks for the end of the scan; the Stopped event tells when it has ended.
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Received(IReceivedHandler* handler, Token* token) = 0;
    // Takes the token from add_Received. Received and Stopped have separate tokens, and one does
    // not remove the other's handler.
    virtual HRESULT STDMETHODCALLTYPE remove_Received(Token token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Stopped(IStoppedHandler* handler, Token* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Stopped(Token token) = 0;
};
inline constexpr GUID kIBluetoothLEAdvertisementReceivedEventArgs2{
    0x12D9C87B, 0x0399, 0x5F0E, {0xA3, 0x48, 0x53, 0xB0, 0x2B, 0x6B, 0x16, 0x2E}};
inline constexpr GUID kIBluetoothLEAdvertisementWatcher{
    0xA6AC336F, 0xF3D3, 0x4297, {0x8D, 0x6C, 0xC8, 0x1E, 0xA6, 0x62, 0x3F, 0x40}};

// Windows.Devices.Enumeration
struct IDevicePairingResult : IInspectable {
    // The outcome of the pairing itself. The operation can complete normally while this status
    // reports a refusal.
    virtual HRESULT STDMETHODCALLTYPE get_Status(INT32* value) = 0;
    VELTO_RT_UNUSED(get_ProtectionLevelUsed);
};
struct IDevicePairingRequestedEventArgs : IInspectable {
    VELTO_RT_UNUSED(get_DeviceInformation);
    // One of the kinds offered at the start of pairing, as a single flag: 8, for example, asks to
    // confirm that two PINs match.
    virtual HRESULT STDMETHODCALLTYPE get_PairingKind(UINT32* value) = 0;
    VELTO_RT_UNUSED(get_Pin);
    // Agrees to the request without supplying a PIN. It has to be called from within the handler;
    // if the handler returns without it, the pairing does not go through.
    virtual HRESULT STDMETHODCALLTYPE Accept() = 0;
};
struct IDeviceInformationCustomPairing;
using IPairingRequestedHandler = ITypedHandler<IDeviceInformationCustomPairing, IDevicePairingRequestedEventArgs>;
// Pairing in which the program answers the requests itself, in place of the system's own dialogs.
struct IDeviceInformationCustomPairing : IInspectable {
    VELTO_RT_UNUSED(PairAsync);
    // The kinds say which ceremonies the handler can answer, the minimum how well the link must be
    // protected. A PairingRequested handler must be registered before this call, since the request
    // is raised while the operation runs.
    virtual HRESULT STDMETHODCALLTYPE
    PairWithProtectionLevelAsync(UINT32 kinds, INT32 minimum, IAsyncOperationOf<IDevicePairingResult*>** operation) = 0;
    VELTO_RT_UNUSED(PairWithProtectionLevelAndSettingsAsync);
    virtual HRESULT STDMETHODCALLTYPE add_PairingRequested(IPairingRequestedHandler* handler, Token* token) = 0;
    // To be called once the pairing operation has ended; removing the handler earlier would leave
    // a request unanswered.
    virtual HRESULT STDMETHODCALLTYPE remove_PairingRequested(Token token) = 0;
};
struct IDeviceInformationPairing : IInspectable {
    // Worth asking first: with an existing pairing there is no need to start another.
    virtual HRESULT STDMETHODCALLTYPE get_IsPaired(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanPair(boolean* value) = 0;
    VELTO_RT_UNUSED(PairAsync);
    // The plain form, without a choice of kinds or a handler. Its operation has the same result
    // type and the same ID, kAsyncPairingResult, as the custom form.
    virtual HRESULT STDMETHODCALLTYPE
    PairWithProtectionLevelAsync(INT32 minimum, IAsyncOperationOf<IDevicePairingResult*>** operation) = 0;
};
// The bridge from the plain pairing object to the custom one, reached by QueryInterface with
// kIDeviceInformationPairing2.
struct IDeviceInformationPairing2 : IInspectable {
    VELTO_RT_UNUSED(get_ProtectionLevel);
    virtual HRESULT STDMETHODCALLTYPE get_Custom(IDeviceInformationCustomPairing** value) = 0;
};
struct IDeviceInformation : IInspectable {
    // The string that FromIdAsync accepts, so a device found by enumeration can be opened with it.
    virtual HRESULT STDMETHODCALLTYPE get_Id(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Name(HSTRING* value) = 0;
};
// Carries the way to pairing, which the first interface lacks: from here get_Pairing leads to
// IDeviceInformationPairing.
struct IDeviceInformation2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Kind(INT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Pairing(IDeviceInformationPairing** value) = 0;
};
struct IDeviceInformationStatics : IInspectable {
    VELTO_RT_UNUSED(CreateFromIdAsync);
    VELTO_RT_UNUSED(CreateFromIdAsyncAdditionalProperties);
    VELTO_RT_UNUSED(FindAllAsync);
    VELTO_RT_UNUSED(FindAllAsyncDeviceClass);
    // Declared as a list, because the list is the default interface of the
    // DeviceInformationCollection class that the system returns. The operation's ID, however, is
    // derived from the class, so it is kAsyncDeviceInformationCollection; the list itself answers
    // to kDeviceInformationList. The radio list has no such class in between.
    virtual HRESULT STDMETHODCALLTYPE
    FindAllAsyncAqsFilter(HSTRING filter, IAsyncOperationOf<IVectorViewOf<IDeviceInformation*>*>** operation) = 0;
};
struct IDeviceInformationStatics2 : IInspectable {
    VELTO_RT_UNUSED(GetAqsFilterFromDeviceClass);
    // Looks up one known ID. The kind must fit it, kAssociationEndpoint for a Bluetooth device
    // that may not be paired yet. The pairing state is then read from the resulting object.
    virtual HRESULT STDMETHODCALLTYPE CreateFromIdAsyncWithKindAndAdditionalProperties(
        HSTRING id, IInspectable* properties, INT32 kind, IAsyncOperationOf<IDeviceInformation*>** operation) = 0;
};
inline constexpr GUID kIDevicePairingResult{
    0x072B02BF, 0xDD95, 0x4025, {0x9B, 0x37, 0xDE, 0x51, 0xAD, 0xBA, 0x37, 0xB7}};
inline constexpr GUID kIDevicePairingRequestedEventArgs{
    0xF717FC56, 0xDE6B, 0x487F, {0x83, 0x76, 0x01, 0x80, 0xAC, 0xA6, 0x99, 0x63}};
inline constexpr GUID kIDeviceInformationCustomPairing{
    0x85138C02, 0x4EE6, 0x4914, {0x83, 0x70, 0x10, 0x7A, 0x39, 0x14, 0x4C, 0x0E}};
inline constexpr GUID kIDeviceInformationPairing{
    0x2C4769F5, 0xF684, 0x40D5, {0x84, 0x69, 0xE8, 0xDB, 0xAA, 0xB7, 0x04, 0x85}};
inline constexpr GUID kIDeviceInformationPairing2{
    0xF68612FD, 0x0AEE, 0x4328, {0x85, 0xCC, 0x1C, 0x74, 0x2B, 0xB1, 0x79, 0x0D}};
// Repeated in four signatures of the list: the single operation, the collection, the plain list
// and, through the collection, its operation.
inline constexpr GUID kIDeviceInformation{0xABA0FB95, 0x4398, 0x489D, {0x8E, 0x44, 0xE6, 0x13, 0x09, 0x27, 0x01, 0x1F}};
inline constexpr GUID kIDeviceInformation2{
    0xF156A638, 0x7997, 0x48D9, {0xA1, 0x0C, 0x26, 0x9D, 0x46, 0x53, 0x3F, 0x48}};
inline constexpr GUID kIDeviceInformationStatics{
    0xC17F100E, 0x3A46, 0x4A78, {0x80, 0x13, 0x76, 0x9D, 0xC9, 0xB9, 0x73, 0x90}};
inline constexpr GUID kIDeviceInformationStatics2{
    0x493B4F34, 0xA84F, 0x45FD, {0x91, 0x67, 0x15, 0xD1, 0xCB, 0x1B, 0xD1, 0xF9}};

#pragma GCC diagnostic pop

// The runtime class names activated.
inline constexpr const char* kBluetoothAdapterClass = "Windows.Devices.Bluetooth.BluetoothAdapter";
// These names are narrow ASCII text and have to be made into a UTF-16 HSTRING before activation.
// The factory of this class serves both IBluetoothLEDeviceStatics and IBluetoothLEDeviceStatics2.
inline constexpr const char* kBluetoothLEDeviceClass = "Windows.Devices.Bluetooth.BluetoothLEDevice";
// Its factory is asked for kIGattSessionStatics.
inline constexpr const char* kGattSessionClass = "Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession";
// The one class here created as an object directly: no statics or factory interface is declared
// for it, and the new instance is asked for kIBluetoothLEAdvertisementWatcher.
inline constexpr const char* kWatcherClass = "Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher";
inline constexpr const char* kRadioClass = "Windows.Devices.Radios.Radio";
// Its factory provides both enumeration interfaces, the filtered search and the lookup of a single
// ID.
inline constexpr const char* kDeviceInformationClass = "Windows.Devices.Enumeration.DeviceInformation";
// Buffers are made through the factory's Create, because the capacity has to be given at creation.
inline constexpr const char* kBufferClass = "Windows.Storage.Streams.Buffer";

}  // namespace velto::platform::winrt
#endif
