/*
 * Simulates the Bluetooth classes of Windows in memory, so that a test can play the recorder while
 * the link runs its real COM calls. The link enters through the functions of World::runtime():
 * statics and the buffer factory come from the first, watchers from the second. From Statics it
 * reaches the device, its service and characteristics, the pairing objects and the session.
 * Asynchronous calls hand back an Op whose outcome is fixed when it is made, so no thread is
 * started here. Calls and PairingState are shared by pointer among the objects, while Statics and
 * the runtime functions refer to the World itself, which must outlive their use. Tests set the
 * public fields first, then fire events with notify, report, hear or stop_by_itself.
 */
#pragma once
// Stand-ins of the system's Bluetooth objects for the wine tests (wine has no Bluetooth): COM
// objects implementing the interfaces platform/windows/winrt_bluetooth.h declares, each slot the
// link never calls answering E_NOTIMPL. A `World` holds one recorder as Windows would show it
// (its device, pairing, GATT service and characteristics, the session) and hands the link its
// classes through a `Runtime`. Everything a test wants to see is recorded in the world.
#define VELTO_RT_UNUSED_BODY \
    { return E_NOTIMPL; }
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/windows/ble.h"

namespace velto::test::ble_double {

using namespace platform::winrt;
using platform::ble_win::Ref;

// The count starts at 1, and that first reference belongs to whoever wrote `new`: a Ref takes it
// over without adding one. The macro is expanded in each concrete class, so `delete this` runs
// that class's destructor although the interfaces have no virtual one. One AddRef and Release pair
// overrides those of every interface the class inherits, which gives the object a single count.
#define VELTO_FAKE_INSPECTABLE                                                             \
    std::atomic<ULONG> refs_{1};                                                           \
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }                          \
    ULONG STDMETHODCALLTYPE Release() override {                                           \
        const ULONG n = --refs_;                                                           \
        if (n == 0) delete this;                                                           \
        return n;                                                                          \
    }                                                                                      \
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }        \
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; } \
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

// Doubles that are never asked for an interface id of their own, such as List, DeviceId,
// Advertisement and Stopped, are listed under this one.
inline constexpr GUID kInspectable{0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};

// Answers the interfaces listed: {iid, pointer} pairs.
inline HRESULT answer(REFIID riid, void** out, std::initializer_list<std::pair<const GUID*, void*>> known) {
    // The known list must not be empty, since the test below reads its first entry.
    if (!out) return E_POINTER;
    for (const auto& [iid, p] : known) {
        // IUnknown and IInspectable are answered with the first entry only. COM identity needs
        // this: an object with several interfaces has several base addresses, and asking for
        // IUnknown must give the same one each time. For a Characteristic that is its
        // IGattCharacteristic base.
        if (IsEqualGUID(riid, *iid) || (IsEqualGUID(riid, IID_IUnknown) && p == known.begin()->second) ||
            (IsEqualGUID(riid, kInspectable) && p == known.begin()->second)) {
            *out = p;
            // The pointer arrives as void*, so it must already point at an interface base; classes
            // with several bases therefore cast each entry with static_cast before listing it.
            static_cast<IUnknown*>(p)->AddRef();
            return S_OK;
        }
    }
    *out = nullptr;
    // The out pointer is cleared before this return, as COM requires of a failed query.
    return E_NOINTERFACE;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// An operation that has completed with a result, failed with a code, or never ends (until
// cancelled).
template <class T>
class Op final : public IAsyncOperationOf<T>, public IAsyncInfo {
public:
    // Done gives the result, Fail reports the code, and Hang stays at Started until Cancel is
    // called.
    enum class Mode { Done, Fail, Hang };
    // A pointer result gets a reference of the operation's own, so the caller may drop its Ref
    // right after making the operation. A null result is allowed and stands for "nothing found".
    Op(Mode mode, T result, HRESULT code = S_OK) : mode_(mode), result_(result), code_(code) {
        if constexpr (std::is_pointer_v<T>)
            if (result_) result_->AddRef();
    }
    ~Op() {
        if constexpr (std::is_pointer_v<T>)
            if (result_) result_->Release();
    }
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // The operation interface comes first and so also serves as the object's identity;
        // IAsyncInfo is the second base, through which status, error and cancelling are reached.
        return answer(riid, out,
                      {{&kIAsyncOperationAny, static_cast<IAsyncOperationOf<T>*>(this)},
                       {&platform::winrt::kIAsyncInfo, static_cast<IAsyncInfo*>(this)}});
    }
    HRESULT STDMETHODCALLTYPE GetResults(T* results) override {
        // Only the mode decides here: a Done operation still gives its result after Cancel, while
        // a hanging one fails before and after it.
        if (mode_ != Mode::Done) return E_FAIL;
        *results = result_;
        // The caller receives a reference of its own and must release it; the operation keeps its
        // one until it is destroyed, so results can be fetched more than once.
        if constexpr (std::is_pointer_v<T>)
            if (result_) result_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) override {
        *id = 1;
        return S_OK;
    }
    // Cancelling is looked at before the mode. A Hang operation thus reads Started, then Canceled,
    // and a Done operation that was cancelled reads Canceled as well.
    HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) override {
        *status = cancelled_ ? Canceled : mode_ == Mode::Done ? Completed : mode_ == Mode::Fail ? Error : Started;
        return S_OK;
    }
    // Gives the code passed at construction, which is S_OK unless one was named; done() and hang()
    // name none.
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) override {
        *code = code_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Cancel() override {
        cancelled_ = true;
        ++cancels;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
    // Being a static member of a template, this counter exists once per result type: cancelling a
    // hanging write raises the one of Op<IGattWriteResult*> and no other. Nothing here sets it
    // back, so a test should compare with the value it read before.
    static inline std::atomic<int> cancels{0};

private:
    // One id serves every T. The ids Windows derives for each instantiation are not listed, so a
    // query by one of those ends in E_NOINTERFACE.
    static constexpr GUID kIAsyncOperationAny{
        0x9FC2B0BB, 0xE446, 0x44E2, {0xAA, 0x61, 0x9C, 0xAB, 0x8F, 0x63, 0x6A, 0xF2}};
    Mode mode_;
    T result_;
    HRESULT code_;
    // Atomic, so that one thread may cancel while another polls the status.
    std::atomic<bool> cancelled_{false};
};

// Returns an operation that is complete from the start. Its creation reference goes to the caller
// through `out`, and it holds its own reference on a pointer result, so a local Ref at the call
// site can end with the function.
template <class T>
HRESULT done(IAsyncOperationOf<T>** out, T result) {
    *out = new Op<T>(Op<T>::Mode::Done, result);
    return S_OK;
}
// Returns an operation that stays at Started, for testing time limits and cancelling. The result
// is an empty T{}, which GetResults does not hand out in this mode.
template <class T>
HRESULT hang(IAsyncOperationOf<T>** out) {
    *out = new Op<T>(Op<T>::Mode::Hang, T{});
    return S_OK;
}

// Fixed list that keeps one reference on each item for as long as it lives. Items must not be
// null, as the constructor counts them up without a test.
template <class T>
class List final : public IVectorViewOf<T*> {
public:
    explicit List(std::vector<T*> items) : items_(std::move(items)) {
        for (auto* i : items_) i->AddRef();
    }
    ~List() {
        for (auto* i : items_) i->Release();
    }
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kInspectable, this}});
    }
    // An index equal to the size is already out of range; a valid one gives the caller a new
    // reference.
    HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, T** item) override {
        if (index >= items_.size()) return E_INVALIDARG;
        *item = items_[index];
        (*item)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) override {
        *size = static_cast<UINT32>(items_.size());
        return S_OK;
    }

private:
    std::vector<T*> items_;
};

// Buffer over a string: the string's size is the capacity and never changes, while length_ says
// how much of it is in use. Made from text, both are equal. Made by BufferFactory with capacity
// 20, it holds 20 zero bytes and reads as length 20 until put_Length is called.
class FakeBuffer final : public IBuffer, public IBufferByteAccess {
public:
    explicit FakeBuffer(std::string bytes) : bytes_(std::move(bytes)), length_(static_cast<UINT32>(bytes_.size())) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(
            riid, out,
            {{&kIBuffer, static_cast<IBuffer*>(this)}, {&kIBufferByteAccess, static_cast<IBufferByteAccess*>(this)}});
    }
    HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* v) override {
        *v = static_cast<UINT32>(bytes_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Length(UINT32* v) override {
        *v = length_;
        return S_OK;
    }
    // Changes only the length in use and leaves the stored bytes alone, so data may be written
    // through Buffer() before or after this call.
    HRESULT STDMETHODCALLTYPE put_Length(UINT32 v) override {
        length_ = v;
        return S_OK;
    }
    // The pointer leads straight into the string. It stays owned by this object and is valid only
    // while the caller keeps a reference on the buffer.
    HRESULT STDMETHODCALLTYPE Buffer(BYTE** v) override {
        *v = reinterpret_cast<BYTE*>(bytes_.data());
        return S_OK;
    }
    // A copy of the part in use; substr ends at the capacity even when the length says more.
    std::string bytes() const { return bytes_.substr(0, length_); }

private:
    // Must stay declared ahead of length_: members are initialised in this order, and length_
    // takes its value from the string after it was moved in.
    std::string bytes_;
    UINT32 length_;
};

class BufferFactory final : public IBufferFactory {
public:
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kIBufferFactory, this}});
    }
    // The new buffer's creation reference passes to the caller, and the factory keeps no track of
    // it.
    HRESULT STDMETHODCALLTYPE Create(UINT32 capacity, IBuffer** value) override {
        *value = new FakeBuffer(std::string(capacity, '\0'));
        return S_OK;
    }
};

// A byte in the nullable form WinRT uses: the value being absent is shown by a null IReferenceOf
// pointer, not by a ByteBox.
class ByteBox final : public IReferenceOf<BYTE> {
public:
    explicit ByteBox(BYTE v) : v_(v) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kByteReference, this}});
    }
    HRESULT STDMETHODCALLTYPE get_Value(BYTE* v) override {
        *v = v_;
        return S_OK;
    }

private:
    BYTE v_;
};

// Outcome of a write: a GATT status and, if there is one, the protocol error byte. The two are
// independent, so a test may combine them freely.
class WriteResult final : public IGattWriteResult {
public:
    WriteResult(INT32 status, std::optional<BYTE> att) : status_(status), att_(att) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kIGattWriteResult, this}});
    }
    HRESULT STDMETHODCALLTYPE get_Status(INT32* v) override {
        *v = status_;
        return S_OK;
    }
    // Each call makes a new box, owned by the caller. Without a protocol error the call still
    // succeeds and gives null, so the link has to test the pointer as well as the HRESULT.
    HRESULT STDMETHODCALLTYPE get_ProtocolError(IReferenceOf<BYTE>** v) override {
        *v = att_ ? new ByteBox(*att_) : nullptr;
        return S_OK;
    }

private:
    INT32 status_;
    std::optional<BYTE> att_;
};

// Arguments of one notification. The buffer's creation reference is held here until the
// destructor, and each reader gets another, so a handler may keep the buffer after the event is
// over.
class ValueChanged final : public IGattValueChangedEventArgs {
public:
    explicit ValueChanged(std::string bytes) : buffer_(new FakeBuffer(std::move(bytes))) {}
    ~ValueChanged() { buffer_->Release(); }
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kIGattValueChangedEventArgs, this}});
    }
    HRESULT STDMETHODCALLTYPE get_CharacteristicValue(IBuffer** v) override {
        *v = buffer_;
        buffer_->AddRef();
        return S_OK;
    }

private:
    FakeBuffer* buffer_;
};

// What the world records of the link's calls.
struct Calls {
    // Guards the log, as calls may arrive from several threads. It is not recursive: code that
    // holds it to read `log` must not call add, count or has.
    std::mutex mu;
    std::vector<std::string> log;
    void add(std::string line) {
        const std::lock_guard lock(mu);
        log.push_back(std::move(line));
    }
    // Compares whole lines. With "service closed", "device closed", "service closed" in the log,
    // count("service closed") is 2 and count("closed") is 0.
    int count(const std::string& line) {
        const std::lock_guard lock(mu);
        int n = 0;
        for (const auto& l : log) n += l == line;
        return n;
    }
    bool has(const std::string& line) { return count(line) > 0; }
};

// One characteristic under the name that begins its log lines. It keeps the notification handlers,
// answers writes from the public fields, and lets a test send notifications to the link. The two
// interfaces differ in their way of switching notifications: the older one gives a bare status,
// the newer one a full write result.
class Characteristic final : public IGattCharacteristic, public IGattCharacteristic3 {
public:
    Characteristic(std::string name, std::shared_ptr<Calls> calls) : name_(std::move(name)), calls_(std::move(calls)) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out,
                      {{&kIGattCharacteristic, static_cast<IGattCharacteristic*>(this)},
                       {&kIGattCharacteristic3, static_cast<IGattCharacteristic3*>(this)}});
    }
    HRESULT STDMETHODCALLTYPE
    WriteClientCharacteristicConfigurationDescriptorAsync(INT32 value, IAsyncOperationOf<INT32>** op) override {
        // This older call succeeds whatever switch_status says and does not run on_switch. Its log
        // line is the same as that of the newer call, so the log cannot tell which one was used.
        calls_->add(name_ + " cccd " + std::to_string(value));
        return done<INT32>(op, 0);
    }
    // The map holds a reference on the handler until remove_ValueChanged. Tokens count up from 1
    // and are not reused, so an old token cannot remove a later handler.
    HRESULT STDMETHODCALLTYPE add_ValueChanged(IValueChangedHandler* handler, Token* token) override {
        const std::lock_guard lock(mu_);
        handler->AddRef();
        handlers_[++next_] = handler;
        *token = next_;
        // Logging takes the lock of Calls while mu_ is held. That order is free of deadlock
        // because Calls takes no other lock.
        calls_->add(name_ + " add handler");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_ValueChanged(Token token) override {
        const std::lock_guard lock(mu_);
        auto it = handlers_.find(token);
        // An unknown token, or one removed before, is refused and leaves no log line, so each
        // "remove handler" line stands for a handler that was really there.
        if (it == handlers_.end()) return E_INVALIDARG;
        // This may be the last reference, in which case the handler is destroyed while mu_ is
        // held; its destructor must not call back into this characteristic.
        it->second->Release();
        handlers_.erase(it);
        calls_->add(name_ + " remove handler");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WriteValueWithResultAndOptionAsync(IBuffer* value, INT32 option,
                                                                 IAsyncOperationOf<IGattWriteResult*>** op) override {
        // The bytes go into the log as they are, after the option number: "abc" written to
        // commands with option 1 reads "commands write 1 abc". A buffer that cannot be read shows
        // as "?".
        auto bytes = platform::ble_win::buffer_bytes(value);
        calls_->add(name_ + " write " + std::to_string(option) + " " + (bytes ? *bytes : std::string("?")));
        // Comes after the log entry, so a test can see that the write was sent although it never
        // ends.
        if (write_hangs) return hang<IGattWriteResult*>(op);
        Ref<IGattWriteResult> result(new WriteResult(write_status, std::nullopt));
        return done<IGattWriteResult*>(op, result.get());
    }
    HRESULT STDMETHODCALLTYPE WriteClientCharacteristicConfigurationDescriptorWithResultAsync(
        INT32 value, IAsyncOperationOf<IGattWriteResult*>** op) override {
        calls_->add(name_ + " cccd " + std::to_string(value));
        // Runs on the calling thread after the log entry and before the operation exists. A test
        // can use it to send a notification or drop the connection in the middle of switching on.
        // mu_ is not held here, so it may call notify().
        if (on_switch) on_switch();
        // The result is read from the fields after on_switch, which may therefore still change the
        // outcome of this very call.
        Ref<IGattWriteResult> result(new WriteResult(switch_status, switch_att));
        return done<IGattWriteResult*>(op, result.get());
    }
    // A notification, as Windows sends it to every handler.
    void notify(const std::string& bytes) {
        // Handlers are copied with a reference each and invoked after the lock is released. Under
        // the lock, a handler that removes itself or adds another would wait for mu_ forever. The
        // extra reference keeps a handler alive if it is removed meanwhile; it can then still
        // receive this one notification.
        std::vector<IValueChangedHandler*> hs;
        {
            const std::lock_guard lock(mu_);
            for (auto& [t, h] : handlers_) {
                h->AddRef();
                hs.push_back(h);
            }
        }
        // One arguments object serves all handlers and ends with this function unless a handler
        // took a reference.
        Ref<IGattValueChangedEventArgs> args(new ValueChanged(bytes));
        for (auto* h : hs) {
            h->Invoke(this, args.get());
            h->Release();
        }
    }
    // Lets a test check that the link left no handler behind.
    std::size_t handlers() {
        const std::lock_guard lock(mu_);
        return handlers_.size();
    }

    // These fields carry no lock, so set them before the link makes the call they steer. The write
    // fields act on WriteValueWithResultAndOptionAsync, the switch fields on the newer descriptor
    // call.
    INT32 write_status = kGattSuccess;
    bool write_hangs = false;
    INT32 switch_status = kGattSuccess;
    std::optional<BYTE> switch_att;
    std::function<void()> on_switch;  // runs as the notifications are switched on

private:
    std::string name_;
    std::shared_ptr<Calls> calls_;
    std::mutex mu_;
    std::map<Token, IValueChangedHandler*> handlers_;
    // Raised before use, so 0 is never given out and can mean "no token" on the link's side.
    Token next_ = 0;
};

// Answer to a search for characteristics. The list takes its own references on the items, and this
// object releases only the list.
class CharacteristicsResult final : public IGattCharacteristicsResult {
public:
    explicit CharacteristicsResult(std::vector<IGattCharacteristic*> items)
        : list_(new List<IGattCharacteristic>(items)) {}
    ~CharacteristicsResult() { list_->Release(); }
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kIGattCharacteristicsResult, this}});
    }
    // Success even when nothing was found: a missing characteristic shows as an empty list, which
    // the link has to check separately.
    HRESULT STDMETHODCALLTYPE get_Status(INT32* v) override {
        *v = kGattSuccess;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Characteristics(IVectorViewOf<IGattCharacteristic*>** v) override {
        *v = list_;
        list_->AddRef();
        return S_OK;
    }

private:
    List<IGattCharacteristic>* list_;
};

// The GATT service with its characteristics. Closing it is only logged, so tests can check that it
// happened; the object and its characteristics go on answering.
class Service final : public IGattDeviceService, public IGattDeviceService3, public IClosable {
public:
    explicit Service(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out,
                      {{&kIGattDeviceService, static_cast<IGattDeviceService*>(this)},
                       {&kIGattDeviceService3, static_cast<IGattDeviceService3*>(this)},
                       {&kIClosable, static_cast<IClosable*>(this)}});
    }
    HRESULT STDMETHODCALLTYPE
    GetCharacteristicsForUuidAsync(GUID uuid, IAsyncOperationOf<IGattCharacteristicsResult*>** op) override {
        std::vector<IGattCharacteristic*> found;
        // Only the first 32 bits of the UUID are compared. In a World, a UUID that begins with
        // 001120A2 finds the commands characteristic whatever its remaining parts are.
        for (auto& [first, c] : characteristics)
            if (uuid.Data1 == first) found.push_back(static_cast<IGattCharacteristic*>(c.get()));
        Ref<IGattCharacteristicsResult> result(new CharacteristicsResult(found));
        return done<IGattCharacteristicsResult*>(op, result.get());
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        calls_->add("service closed");
        return S_OK;
    }
    // Keyed by the UUID's Data1. A test can erase an entry to play a recorder that lacks this
    // characteristic.
    std::map<std::uint32_t, Ref<Characteristic>> characteristics;

private:
    std::shared_ptr<Calls> calls_;
};

// Answer to a search for services. Status and list are given separately, and a failing status does
// not empty the list.
class ServicesResult final : public IGattDeviceServicesResult {
public:
    ServicesResult(INT32 status, std::vector<IGattDeviceService*> items)
        : status_(status), list_(new List<IGattDeviceService>(items)) {}
    ~ServicesResult() { list_->Release(); }
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kIGattDeviceServicesResult, this}});
    }
    HRESULT STDMETHODCALLTYPE get_Status(INT32* v) override {
        *v = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Services(IVectorViewOf<IGattDeviceService*>** v) override {
        *v = list_;
        list_->AddRef();
        return S_OK;
    }

private:
    INT32 status_;
    List<IGattDeviceService>* list_;
};

// Carries no value at all: it only has to be a valid object to pass on, as
// Statics::FromDeviceIdAsync does not look at it.
class DeviceId final : public IBluetoothDeviceId {
public:
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kInspectable, this}});
    }
};

// The recorder as a connected device. It gives its service on request, keeps the handlers for
// connection changes and logs the calls a test cares about. Like the service, it stays usable
// after Close, which is only logged.
class Device final : public IBluetoothLEDevice,
                     public IBluetoothLEDevice3,
                     public IBluetoothLEDevice4,
                     public IClosable {
public:
    Device(std::wstring id, UINT64 address, std::shared_ptr<Calls> calls)
        : id_(std::move(id)), address_(address), calls_(std::move(calls)) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out,
                      {{&kIBluetoothLEDevice, static_cast<IBluetoothLEDevice*>(this)},
                       {&kIBluetoothLEDevice3, static_cast<IBluetoothLEDevice3*>(this)},
                       {&kIBluetoothLEDevice4, static_cast<IBluetoothLEDevice4*>(this)},
                       {&kIClosable, static_cast<IClosable*>(this)}});
    }
    HRESULT STDMETHODCALLTYPE get_DeviceId(HSTRING* v) override {
        return WindowsCreateString(id_.c_str(), static_cast<UINT32>(id_.size()), v);
    }
    HRESULT STDMETHODCALLTYPE get_ConnectionStatus(INT32* v) override {
        *v = status.load();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BluetoothAddress(UINT64* v) override {
        *v = address_;
        return S_OK;
    }
    // Same rules as for a characteristic's handlers: one reference held per entry, tokens from 1
    // upwards, and one log line per handler added or removed.
    HRESULT STDMETHODCALLTYPE add_ConnectionStatusChanged(IConnectionStatusHandler* handler, Token* token) override {
        const std::lock_guard lock(mu_);
        handler->AddRef();
        handlers_[++next_] = handler;
        *token = next_;
        calls_->add("device add handler");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_ConnectionStatusChanged(Token token) override {
        const std::lock_guard lock(mu_);
        auto it = handlers_.find(token);
        if (it == handlers_.end()) return E_INVALIDARG;
        // As this can destroy the handler under mu_, its destructor must not add or remove
        // handlers on this device.
        it->second->Release();
        handlers_.erase(it);
        calls_->add("device remove handler");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetGattServicesForUuidWithCacheModeAsync(
        GUID uuid, INT32 mode, IAsyncOperationOf<IGattDeviceServicesResult*>** op) override {
        // The log shows the UUID's first part in decimal: 0x001120A0 appears as 1122464, so a
        // request with cache mode 1 reads "services 1122464 mode 1".
        calls_->add("services " + std::to_string(uuid.Data1) + " mode " + std::to_string(mode));
        std::vector<IGattDeviceService*> found;
        // A reset `service` or another UUID gives an empty list, while the status remains whatever
        // services_status says.
        if (service && uuid.Data1 == 0x001120A0) found.push_back(static_cast<IGattDeviceService*>(service.get()));
        Ref<IGattDeviceServicesResult> result(new ServicesResult(services_status, found));
        return done<IGattDeviceServicesResult*>(op, result.get());
    }
    HRESULT STDMETHODCALLTYPE get_BluetoothDeviceId(IBluetoothDeviceId** v) override {
        *v = new DeviceId();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        calls_->add("device closed");
        return S_OK;
    }
    // Windows reports a new connection status.
    void report(INT32 now) {
        // Stored before any handler runs, because the event carries null arguments and a handler
        // can learn the new status only by asking the device.
        status = now;
        std::vector<IConnectionStatusHandler*> hs;
        {
            // The lock covers just the copying; handlers run without it, so they may unregister
            // themselves from inside the event.
            const std::lock_guard lock(mu_);
            for (auto& [t, h] : handlers_) {
                h->AddRef();
                hs.push_back(h);
            }
        }
        for (auto* h : hs) {
            h->Invoke(this, nullptr);
            h->Release();
        }
    }
    std::size_t handlers() {
        const std::lock_guard lock(mu_);
        return handlers_.size();
    }

    // Atomic, since a test may report a change while the link reads the status on another thread.
    // Assigning it directly changes the status silently; report() also fires the event.
    std::atomic<INT32> status{kConnected};
    INT32 services_status = kGattSuccess;
    // Reset it to play a device that does not offer the service.
    Ref<Service> service;

private:
    std::wstring id_;
    UINT64 address_;
    std::shared_ptr<Calls> calls_;
    std::mutex mu_;
    std::map<Token, IConnectionStatusHandler*> handlers_;
    Token next_ = 0;
};

class PairingResult final : public IDevicePairingResult {
public:
    explicit PairingResult(INT32 status) : status_(status) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kIDevicePairingResult, this}});
    }
    HRESULT STDMETHODCALLTYPE get_Status(INT32* v) override {
        *v = status_;
        return S_OK;
    }

private:
    INT32 status_;
};

// What the pairing handler receives. Accept only sets a flag, which CustomPairing reads as soon as
// the handler returns, so accepting later has no effect.
class PairingRequest final : public IDevicePairingRequestedEventArgs {
public:
    explicit PairingRequest(UINT32 kind) : kind_(kind) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kIDevicePairingRequestedEventArgs, this}});
    }
    HRESULT STDMETHODCALLTYPE get_PairingKind(UINT32* v) override {
        *v = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Accept() override {
        accepted = true;
        return S_OK;
    }
    bool accepted = false;

private:
    UINT32 kind_;
};

// The recorder's pairing as Windows keeps it: paired or not; what the custom ceremony asks for
// (none: PairingRequested does not fire) and what each attempt's operation gives.
struct PairingState {
    // Shared by every pairing object of the world, so a change made through one is seen by all.
    std::atomic<bool> paired{false};
    std::optional<UINT32> asks;  // the kind the custom pairing asks for
    INT32 custom_status = 19;    // Failed, unless the request was accepted (then Paired)
    INT32 basic_status = 19;
    // Null until World's constructor fills it in; both pairing calls write to it without a test,
    // so a PairingState made by hand needs it set.
    std::shared_ptr<Calls> calls;
};

// The pairing ceremony in which the program itself answers the request. The handler is called on
// the thread that starts the pairing, before the operation is returned, so the link must be ready
// for it by then.
class CustomPairing final : public IDeviceInformationCustomPairing {
public:
    explicit CustomPairing(std::shared_ptr<PairingState> state) : state_(std::move(state)) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kIDeviceInformationCustomPairing, this}});
    }
    HRESULT STDMETHODCALLTYPE PairWithProtectionLevelAsync(UINT32 kinds, INT32 minimum,
                                                           IAsyncOperationOf<IDevicePairingResult*>** op) override {
        state_->calls->add("custom pair " + std::to_string(kinds) + " " + std::to_string(minimum));
        // The status a test chose holds unless the request is accepted below.
        INT32 status = state_->custom_status;
        // Both are needed: a kind to ask for and a registered handler. If either is missing, no
        // request is made and custom_status is the outcome.
        if (state_->asks && handler_) {
            Ref<PairingRequest> request(new PairingRequest(*state_->asks));
            handler_->Invoke(this, request.get());
            // Acceptance overrides custom_status: the result becomes 0, and `paired` is set before
            // the operation is handed out, so a check right after it already sees the pairing.
            if (request->accepted) {
                status = 0;
                state_->paired = true;
            }
        }
        Ref<IDevicePairingResult> result(new PairingResult(status));
        return done<IDevicePairingResult*>(op, result.get());
    }
    // There is one handler slot, so adding a second handler replaces the first. The token is a
    // constant that removing ignores.
    HRESULT STDMETHODCALLTYPE add_PairingRequested(IPairingRequestedHandler* handler, Token* token) override {
        // The comma expression adds the reference first, because Ref takes over a reference rather
        // than adding its own; without it, the handler would be released once too often.
        handler_ = Ref<IPairingRequestedHandler>((handler->AddRef(), handler));
        *token = 7;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_PairingRequested(Token) override {
        handler_.reset();
        state_->calls->add("custom handler removed");
        return S_OK;
    }

private:
    std::shared_ptr<PairingState> state_;
    Ref<IPairingRequestedHandler> handler_;
};

// View of the shared pairing state, with the basic pairing and the way to the custom one.
class Pairing final : public IDeviceInformationPairing, public IDeviceInformationPairing2 {
public:
    explicit Pairing(std::shared_ptr<PairingState> state) : state_(std::move(state)) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out,
                      {{&kIDeviceInformationPairing, static_cast<IDeviceInformationPairing*>(this)},
                       {&kIDeviceInformationPairing2, static_cast<IDeviceInformationPairing2*>(this)}});
    }
    // Read from the shared state at each call, so an object fetched before the pairing also
    // reports it afterwards.
    HRESULT STDMETHODCALLTYPE get_IsPaired(boolean* v) override {
        *v = state_->paired.load();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CanPair(boolean* v) override {
        *v = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PairWithProtectionLevelAsync(INT32 minimum,
                                                           IAsyncOperationOf<IDevicePairingResult*>** op) override {
        state_->calls->add("basic pair " + std::to_string(minimum));
        // Only the status is reported. Unlike an accepted custom pairing, this leaves `paired` as
        // it is, so a test of a successful basic pairing has to set that itself.
        Ref<IDevicePairingResult> result(new PairingResult(state_->basic_status));
        return done<IDevicePairingResult*>(op, result.get());
    }
    // A new object each time, and the handler lives in that object: the link must register its
    // handler and start the pairing on the same one, or no request is fired.
    HRESULT STDMETHODCALLTYPE get_Custom(IDeviceInformationCustomPairing** v) override {
        *v = new CustomPairing(state_);
        return S_OK;
    }

private:
    std::shared_ptr<PairingState> state_;
};

// Id and name as Windows lists a device, with the way to its pairing. Several of these can exist
// for one recorder; they agree because they share one PairingState.
class DeviceInformation final : public IDeviceInformation, public IDeviceInformation2 {
public:
    DeviceInformation(std::wstring id, std::wstring name, std::shared_ptr<PairingState> state)
        : id_(std::move(id)), name_(std::move(name)), state_(std::move(state)) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out,
                      {{&kIDeviceInformation, static_cast<IDeviceInformation*>(this)},
                       {&kIDeviceInformation2, static_cast<IDeviceInformation2*>(this)}});
    }
    HRESULT STDMETHODCALLTYPE get_Id(HSTRING* v) override {
        return WindowsCreateString(id_.c_str(), static_cast<UINT32>(id_.size()), v);
    }
    HRESULT STDMETHODCALLTYPE get_Name(HSTRING* v) override {
        return WindowsCreateString(name_.c_str(), static_cast<UINT32>(name_.size()), v);
    }
    HRESULT STDMETHODCALLTYPE get_Kind(INT32* v) override {
        *v = kAssociationEndpoint;
        return S_OK;
    }
    // The new Pairing shares the state by pointer and so may outlive this object.
    HRESULT STDMETHODCALLTYPE get_Pairing(IDeviceInformationPairing** v) override {
        *v = new Pairing(state_);
        return S_OK;
    }

private:
    std::wstring id_;
    std::wstring name_;
    std::shared_ptr<PairingState> state_;
};

// The GATT session. It keeps what the link asked about holding the connection and gives a fixed
// PDU size.
class Session final : public IGattSession {
public:
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kIGattSession, this}});
    }
    HRESULT STDMETHODCALLTYPE put_MaintainConnection(boolean v) override {
        maintain = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_MaxPduSize(UINT16* v) override {
        *v = 247;
        return S_OK;
    }
    // Starts as neither 0 nor 1, so a test can tell "never set" from a request for false or true.
    boolean maintain = 2;
};

class Radio final : public IRadio {
public:
    explicit Radio(INT32 state) : state_(state) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kIRadio, this}});
    }
    HRESULT STDMETHODCALLTYPE get_State(INT32* v) override {
        *v = state_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Kind(INT32* v) override {
        *v = kRadioBluetooth;
        return S_OK;
    }

private:
    INT32 state_;
};

// The PC's Bluetooth adapter. It copies the radio state when made, so a later change of
// World::radio shows only in an adapter fetched after it.
class Adapter final : public IBluetoothAdapter {
public:
    explicit Adapter(INT32 radio) : radio_(radio) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kIBluetoothAdapter, this}});
    }
    HRESULT STDMETHODCALLTYPE get_IsLowEnergySupported(boolean* v) override {
        *v = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRadioAsync(IAsyncOperationOf<IRadio*>** op) override {
        Ref<IRadio> radio(new Radio(radio_));
        return done<IRadio*>(op, radio.get());
    }

private:
    INT32 radio_;
};

// The part of an advertisement that holds the name; an empty name is given as an empty HSTRING.
class Advertisement final : public IBluetoothLEAdvertisement {
public:
    explicit Advertisement(std::wstring name) : name_(std::move(name)) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kInspectable, this}});
    }
    HRESULT STDMETHODCALLTYPE get_LocalName(HSTRING* v) override {
        return WindowsCreateString(name_.c_str(), static_cast<UINT32>(name_.size()), v);
    }

private:
    std::wstring name_;
};

// One advertisement event: the signal and the address type may be unreadable.
class Received final : public IBluetoothLEAdvertisementReceivedEventArgs,
                       public IBluetoothLEAdvertisementReceivedEventArgs2 {
public:
    // An empty rssi makes reading the signal fail, and an empty type hides the second interface,
    // as the methods below show.
    Received(UINT64 address, std::wstring name, std::optional<INT16> rssi, std::optional<INT32> type)
        : address_(address), advertisement_(new Advertisement(std::move(name))), rssi_(rssi), type_(type) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // Has to come before answer(), which would find the interface in its list. The refusal
        // plays a system without address types and also guards get_BluetoothAddressType, which
        // reads type_ without a test.
        if (!type_ && IsEqualGUID(riid, kIBluetoothLEAdvertisementReceivedEventArgs2)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return answer(riid, out,
                      {{&kInspectable, static_cast<IBluetoothLEAdvertisementReceivedEventArgs*>(this)},
                       {&kIBluetoothLEAdvertisementReceivedEventArgs2,
                        static_cast<IBluetoothLEAdvertisementReceivedEventArgs2*>(this)}});
    }
    HRESULT STDMETHODCALLTYPE get_RawSignalStrengthInDBm(INT16* v) override {
        // The event itself stays valid: only this one reading fails, and address and name can
        // still be read.
        if (!rssi_) return E_FAIL;
        *v = *rssi_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BluetoothAddress(UINT64* v) override {
        *v = address_;
        return S_OK;
    }
    // The caller gets its own reference, so the advertisement may be kept longer than the event.
    HRESULT STDMETHODCALLTYPE get_Advertisement(IBluetoothLEAdvertisement** v) override {
        *v = advertisement_.get();
        (*v)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BluetoothAddressType(INT32* v) override {
        *v = *type_;
        return S_OK;
    }

private:
    UINT64 address_;
    Ref<Advertisement> advertisement_;
    std::optional<INT16> rssi_;
    std::optional<INT32> type_;
};

class Stopped final : public IBluetoothLEAdvertisementWatcherStoppedEventArgs {
public:
    explicit Stopped(INT32 error) : error_(error) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kInspectable, this}});
    }
    HRESULT STDMETHODCALLTYPE get_Error(INT32* v) override {
        *v = error_;
        return S_OK;
    }

private:
    INT32 error_;
};

// The advertisement scanner. Start, Stop and the scanning mode are only logged; events come when a
// test calls hear or stop_by_itself, whether or not the watcher was started. The handler slots
// have no lock, so adding or removing handlers must not overlap with firing an event.
class Watcher final : public IBluetoothLEAdvertisementWatcher {
public:
    explicit Watcher(std::shared_ptr<Calls> calls) : calls_(std::move(calls)) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out, {{&kIBluetoothLEAdvertisementWatcher, this}});
    }
    HRESULT STDMETHODCALLTYPE put_ScanningMode(INT32 v) override {
        calls_->add("watcher mode " + std::to_string(v));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start() override {
        calls_->add("watcher start");
        return S_OK;
    }
    // Does not fire Stopped; a test that wants this event calls stop_by_itself.
    HRESULT STDMETHODCALLTYPE Stop() override {
        calls_->add("watcher stop");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_Received(IReceivedHandler* h, Token* t) override {
        // Ref takes over a reference, so one is added first. There is a single slot per event: a
        // second handler replaces the first, and the fixed tokens are not compared on removal.
        received_ = Ref<IReceivedHandler>((h->AddRef(), h));
        *t = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_Received(Token) override {
        // Events heard after this reach nobody, and hear() answers S_FALSE.
        received_.reset();
        calls_->add("watcher remove received");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_Stopped(IStoppedHandler* h, Token* t) override {
        stopped_ = Ref<IStoppedHandler>((h->AddRef(), h));
        *t = 2;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_Stopped(Token) override {
        stopped_.reset();
        calls_->add("watcher remove stopped");
        return S_OK;
    }
    // Plays one advertisement on the calling thread and returns the handler's own HRESULT, so when
    // it returns the handler has run. S_FALSE means that no handler is registered.
    HRESULT hear(UINT64 address, std::wstring name, std::optional<INT16> rssi, std::optional<INT32> type) {
        Ref<IBluetoothLEAdvertisementReceivedEventArgs> args(new Received(address, std::move(name), rssi, type));
        return received_ ? received_->Invoke(this, args.get()) : S_FALSE;
    }
    // Plays the system ending the scan, for example because the radio was switched off, with the
    // error code the link will read from the arguments.
    HRESULT stop_by_itself(INT32 error) {
        Ref<IBluetoothLEAdvertisementWatcherStoppedEventArgs> args(new Stopped(error));
        return stopped_ ? stopped_->Invoke(this, args.get()) : S_FALSE;
    }

private:
    std::shared_ptr<Calls> calls_;
    Ref<IReceivedHandler> received_;
    Ref<IStoppedHandler> stopped_;
};

// The statics of every class the link activates, over one world.
struct World;

// One object answers for the statics of all classes; the interface asked for decides which part
// the link sees. Most methods are defined after World because they need its members, which are
// unknown at this point.
class Statics final : public IBluetoothLEDeviceStatics,
                      public IBluetoothLEDeviceStatics2,
                      public IDeviceInformationStatics,
                      public IDeviceInformationStatics2,
                      public IGattSessionStatics,
                      public IBluetoothAdapterStatics,
                      public IRadioStatics {
public:
    // Keeps a reference and reads the world at each call, so changes to its fields take effect at
    // once. The world must stay in place while the link holds this object.
    explicit Statics(World& world) : world_(world) {}
    VELTO_FAKE_INSPECTABLE
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer(riid, out,
                      {{&kIBluetoothLEDeviceStatics, static_cast<IBluetoothLEDeviceStatics*>(this)},
                       {&kIBluetoothLEDeviceStatics2, static_cast<IBluetoothLEDeviceStatics2*>(this)},
                       {&kIDeviceInformationStatics, static_cast<IDeviceInformationStatics*>(this)},
                       {&kIDeviceInformationStatics2, static_cast<IDeviceInformationStatics2*>(this)},
                       {&kIGattSessionStatics, static_cast<IGattSessionStatics*>(this)},
                       {&kIBluetoothAdapterStatics, static_cast<IBluetoothAdapterStatics*>(this)},
                       {&kIRadioStatics, static_cast<IRadioStatics*>(this)}});
    }
    HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING, IAsyncOperationOf<IBluetoothLEDevice*>** op) override;
    HRESULT STDMETHODCALLTYPE FromBluetoothAddressAsync(UINT64 address,
                                                        IAsyncOperationOf<IBluetoothLEDevice*>** op) override;
    // The two words are not real selectors: they only have to come back unchanged to
    // FindAllAsyncAqsFilter, which compares them.
    HRESULT STDMETHODCALLTYPE GetDeviceSelectorFromPairingState(boolean paired, HSTRING* selector) override {
        const std::wstring text = paired ? L"paired" : L"unpaired";
        return WindowsCreateString(text.c_str(), static_cast<UINT32>(text.size()), selector);
    }
    HRESULT STDMETHODCALLTYPE FromBluetoothAddressWithBluetoothAddressTypeAsync(
        UINT64 address, INT32 type, IAsyncOperationOf<IBluetoothLEDevice*>** op) override;
    HRESULT STDMETHODCALLTYPE
    FindAllAsyncAqsFilter(HSTRING filter, IAsyncOperationOf<IVectorViewOf<IDeviceInformation*>*>** op) override;
    HRESULT STDMETHODCALLTYPE CreateFromIdAsyncWithKindAndAdditionalProperties(
        HSTRING id, IInspectable* properties, INT32 kind, IAsyncOperationOf<IDeviceInformation*>** op) override;
    HRESULT STDMETHODCALLTYPE FromDeviceIdAsync(IBluetoothDeviceId*, IAsyncOperationOf<IGattSession*>** op) override;
    HRESULT STDMETHODCALLTYPE GetDefaultAsync(IAsyncOperationOf<IBluetoothAdapter*>** op) override;
    HRESULT STDMETHODCALLTYPE GetRadiosAsync(IAsyncOperationOf<IVectorViewOf<IRadio*>*>** op) override;
    HRESULT STDMETHODCALLTYPE RequestAccessAsync(IAsyncOperationOf<INT32>** op) override;

private:
    World& world_;
};

// One recorder beside a PC with Bluetooth on and allowed.
struct World {
    // The only address the lookups know; any other finds no device.
    static constexpr UINT64 kAddress = 0xC0FFEE123456;
    // Declared before the objects below, which receive it in their initialisers. Moving it after
    // them would hand them an unset pointer.
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    std::shared_ptr<PairingState> pairing = std::make_shared<PairingState>();
    Ref<Device> device{new Device(L"BluetoothLE#BluetoothLE00:11:22:33:44:55-c0:ff:ee:12:34:56", kAddress, calls)};
    Ref<Characteristic> commands{new Characteristic("commands", calls)};
    Ref<Characteristic> answers{new Characteristic("answers", calls)};
    Ref<Characteristic> file_data{new Characteristic("file data", calls)};
    Ref<Session> session{new Session()};
    INT32 radio = kRadioOn;
    INT32 access = kAccessAllowed;
    // False plays a PC without Bluetooth: the default adapter is then null.
    bool has_adapter = true;
    // Stores the address of this World, so a World must not be copied or moved once made; the new
    // one would still answer from the old one's state.
    Ref<Statics> statics{new Statics(*this)};
    std::vector<Ref<Watcher>> watchers;  // every watcher made, in order

    // Joins the parts: the pairing gets the shared log, and the service gets its three
    // characteristics under the first part of their UUIDs. The World keeps its own references, so
    // tests can steer a characteristic even after the service is gone.
    World() {
        pairing->calls = calls;
        Ref<Service> service(new Service(calls));
        service->characteristics[0x001120A1] = file_data;
        service->characteristics[0x001120A2] = commands;
        service->characteristics[0x001120A3] = answers;
        device->service = service;
    }

    // Gives the link its three entry points: class factories, activation of objects, and logging.
    // All three capture this World and write to its log, so it must live until the link has
    // stopped using them.
    platform::ble_win::Runtime runtime() {
        return platform::ble_win::Runtime{
            [this](std::string_view name, const GUID& iid, void** out) -> HRESULT {
                // Logged before the interface is looked up, so refused requests appear as well.
                calls->add("factory " + std::string(name));
                if (name == kBufferClass) {
                    Ref<BufferFactory> f(new BufferFactory());
                    // QueryInterface adds the link's reference before `f` drops the creation one;
                    // the factory then lives as long as the link holds it.
                    return f->QueryInterface(iid, out);
                }
                // The class name is not checked here: any name other than the buffer class leads
                // to the statics, and an interface they lack ends in E_NOINTERFACE.
                return statics->QueryInterface(iid, out);
            },
            [this](std::string_view name, IInspectable** out) -> HRESULT {
                *out = nullptr;
                // The watcher is the one class made by activation; others are answered as not
                // registered.
                if (name != kWatcherClass) return REGDB_E_CLASSNOTREG;
                Ref<Watcher> watcher(new Watcher(calls));
                // Kept so that a test can play events on it, for instance through watchers.back().
                // This copy holds its own reference, and the AddRef below adds the one that goes
                // to the link.
                watchers.push_back(watcher);
                *out = watcher.get();
                watcher->AddRef();
                return S_OK;
            },
            [this](std::string_view line) { calls->add("log " + std::string(line)); },
        };
    }
};

// The id is ignored: any id leads to the one device, and nothing is logged.
inline HRESULT Statics::FromIdAsync(HSTRING, IAsyncOperationOf<IBluetoothLEDevice*>** op) {
    return done<IBluetoothLEDevice*>(op, world_.device.get());
}
inline HRESULT Statics::FromBluetoothAddressAsync(UINT64 address, IAsyncOperationOf<IBluetoothLEDevice*>** op) {
    world_.calls->add("device by address");
    // An unknown address gives an operation that completes with null, not one that fails, so the
    // link has to check the result too.
    return done<IBluetoothLEDevice*>(op, address == World::kAddress ? world_.device.get() : nullptr);
}
inline HRESULT Statics::FromBluetoothAddressWithBluetoothAddressTypeAsync(UINT64 address, INT32 type,
                                                                          IAsyncOperationOf<IBluetoothLEDevice*>** op) {
    // The address type is logged for the test to check but has no influence on what is found.
    world_.calls->add("device by address and type " + std::to_string(type));
    return done<IBluetoothLEDevice*>(op, address == World::kAddress ? world_.device.get() : nullptr);
}
inline HRESULT Statics::FindAllAsyncAqsFilter(HSTRING filter,
                                              IAsyncOperationOf<IVectorViewOf<IDeviceInformation*>*>** op) {
    UINT32 n = 0;
    const wchar_t* filter_text = WindowsGetStringRawBuffer(filter, &n);
    // Built from pointer and length, as an HSTRING may contain null characters and an empty one
    // has no text of its own.
    const std::wstring which(filter_text, n);
    std::vector<IDeviceInformation*> items;
    // The listed name has leading spaces and small letters, while the pairing object below is
    // called VELTO_123456. A search that compares exactly would miss it.
    Ref<DeviceInformation> info(new DeviceInformation(L"other", L"  velto_123456", world_.pairing));
    // The device is listed only under the "paired" selector and only once paired; the "unpaired"
    // one gives an empty list.
    if (which == L"paired" && world_.pairing->paired) items.push_back(info.get());
    Ref<IVectorViewOf<IDeviceInformation*>> list(new List<IDeviceInformation>(items));
    return done<IVectorViewOf<IDeviceInformation*>*>(op, list.get());
}
// Makes an object for whatever id it is given, without checking it, and logs the kind asked for.
// The pairing state is the world's, so pairing through this object also changes what
// FindAllAsyncAqsFilter lists.
inline HRESULT Statics::CreateFromIdAsyncWithKindAndAdditionalProperties(HSTRING id, IInspectable*, INT32 kind,
                                                                         IAsyncOperationOf<IDeviceInformation*>** op) {
    UINT32 n = 0;
    const wchar_t* id_text = WindowsGetStringRawBuffer(id, &n);
    const std::wstring text(id_text, n);
    world_.calls->add("pairing object kind " + std::to_string(kind));
    Ref<IDeviceInformation> info(new DeviceInformation(text, L"VELTO_123456", world_.pairing));
    return done<IDeviceInformation*>(op, info.get());
}
inline HRESULT Statics::FromDeviceIdAsync(IBluetoothDeviceId*, IAsyncOperationOf<IGattSession*>** op) {
    // The same session each time, so a test can read from World::session what the link has set.
    return done<IGattSession*>(op, static_cast<IGattSession*>(world_.session.get()));
}
inline HRESULT Statics::GetDefaultAsync(IAsyncOperationOf<IBluetoothAdapter*>** op) {
    // Without an adapter the operation completes with null instead of failing.
    Ref<IBluetoothAdapter> adapter(world_.has_adapter ? new Adapter(world_.radio) : nullptr);
    return done<IBluetoothAdapter*>(op, adapter.get());
}
// Gives exactly one radio in the state of World::radio, even when has_adapter is false; the two
// fields are set separately.
inline HRESULT Statics::GetRadiosAsync(IAsyncOperationOf<IVectorViewOf<IRadio*>*>** op) {
    Ref<IRadio> radio(new Radio(world_.radio));
    Ref<IVectorViewOf<IRadio*>> list(new List<IRadio>({radio.get()}));
    return done<IVectorViewOf<IRadio*>*>(op, list.get());
}
// The answer is whatever the test put in World::access, read at the time of the call.
inline HRESULT Statics::RequestAccessAsync(IAsyncOperationOf<INT32>** op) { return done<INT32>(op, world_.access); }

#pragma GCC diagnostic pop

}  // namespace velto::test::ble_double
