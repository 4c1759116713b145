#pragma once
// The part of ONNX Runtime's C API that the engine calls. The library is
// loaded at run time and ships no header, so the few types, constants and
// table entries we use are declared here. The API table (OrtApi) is read as
// an array of function pointers: every entry sits at a fixed index that never
// changes between releases (new entries are only appended), so each accessor
// below names its index in the published table.
#include <cstddef>
#include <cstdint>

namespace restauro::ort {

// Opaque objects of the library.
struct Status;
struct Env;
struct Session;
struct SessionOptions;
struct RunOptions;
struct Value;
struct TypeInfo;
struct TensorTypeAndShapeInfo;
struct MemoryInfo;
struct Allocator;

enum LoggingLevel : int { LOG_VERBOSE = 0, LOG_INFO = 1, LOG_WARNING = 2, LOG_ERROR = 3, LOG_FATAL = 4 };
enum GraphOptimizationLevel : int { ENABLE_ALL = 99 };
enum ExecutionMode : int { SEQUENTIAL = 0 };
enum AllocatorType : int { DEVICE_ALLOCATOR = 0 };
enum MemType : int { MEM_TYPE_DEFAULT = 0 };
enum OnnxType : int { TYPE_TENSOR = 1 };
enum ElementType : int { ELEMENT_FLOAT = 1 };
enum MemoryInfoDeviceType : int { DEVICE_CPU = 0 };
enum DevicePolicy : int { POLICY_MAX_EFFICIENCY = 5 };

// The API version the engine asks for.
inline constexpr std::uint32_t VERSAO_API = 22;

// What OrtGetApiBase returns.
struct ApiBase {
  const void* (*GetApi)(std::uint32_t versao) noexcept;
  const char* (*GetVersionString)() noexcept;
};
using FuncaoApiBase = const ApiBase* (*)() noexcept;

// The DirectML provider table (OrtDmlApi), reached through GetExecutionProviderApi("DML").
struct DmlDeviceOptions {
  int preference;  // OrtDmlPerformancePreference: 0 = Default
  int filter;      // OrtDmlDeviceFilter: 1 = Gpu
};

using Entrada = void (*)();

#define ORMELLE_ORT_ENTRADA(nome, indice, retorno, ...)                    \
  using nome##_t = retorno (*)(__VA_ARGS__) noexcept;                      \
  nome##_t nome() const { return reinterpret_cast<nome##_t>(t_[indice]); } \
  static constexpr std::size_t nome##_indice = indice;

// A view of the OrtApi table at API version 22.
class Api {
 public:
  explicit Api(const void* tabela) : t_(static_cast<const Entrada*>(tabela)) {}

  ORMELLE_ORT_ENTRADA(GetErrorMessage, 2, const char*, const Status*)
  ORMELLE_ORT_ENTRADA(CreateEnv, 3, Status*, LoggingLevel, const char*, Env**)
  ORMELLE_ORT_ENTRADA(EnableTelemetryEvents, 5, Status*, const Env*)
  ORMELLE_ORT_ENTRADA(CreateSession, 7, Status*, const Env*, const char*, const SessionOptions*, Session**)
  ORMELLE_ORT_ENTRADA(Run, 9, Status*, Session*, const RunOptions*, const char* const*, const Value* const*,
                      std::size_t, const char* const*, std::size_t, Value**)
  ORMELLE_ORT_ENTRADA(CreateSessionOptions, 10, Status*, SessionOptions**)
  ORMELLE_ORT_ENTRADA(SetSessionExecutionMode, 13, Status*, SessionOptions*, ExecutionMode)
  ORMELLE_ORT_ENTRADA(DisableMemPattern, 17, Status*, SessionOptions*)
  ORMELLE_ORT_ENTRADA(SetSessionGraphOptimizationLevel, 23, Status*, SessionOptions*, GraphOptimizationLevel)
  ORMELLE_ORT_ENTRADA(SetIntraOpNumThreads, 24, Status*, SessionOptions*, int)
  ORMELLE_ORT_ENTRADA(SessionGetInputCount, 30, Status*, const Session*, std::size_t*)
  ORMELLE_ORT_ENTRADA(SessionGetOutputCount, 31, Status*, const Session*, std::size_t*)
  ORMELLE_ORT_ENTRADA(SessionGetInputTypeInfo, 33, Status*, const Session*, std::size_t, TypeInfo**)
  ORMELLE_ORT_ENTRADA(SessionGetOutputTypeInfo, 34, Status*, const Session*, std::size_t, TypeInfo**)
  ORMELLE_ORT_ENTRADA(SessionGetInputName, 36, Status*, const Session*, std::size_t, Allocator*, char**)
  ORMELLE_ORT_ENTRADA(SessionGetOutputName, 37, Status*, const Session*, std::size_t, Allocator*, char**)
  ORMELLE_ORT_ENTRADA(CreateTensorWithDataAsOrtValue, 49, Status*, const MemoryInfo*, void*, std::size_t,
                      const std::int64_t*, std::size_t, ElementType, Value**)
  ORMELLE_ORT_ENTRADA(GetTensorMutableData, 51, Status*, Value*, void**)
  ORMELLE_ORT_ENTRADA(GetTensorElementType, 60, Status*, const TensorTypeAndShapeInfo*, ElementType*)
  ORMELLE_ORT_ENTRADA(GetDimensionsCount, 61, Status*, const TensorTypeAndShapeInfo*, std::size_t*)
  ORMELLE_ORT_ENTRADA(GetDimensions, 62, Status*, const TensorTypeAndShapeInfo*, std::int64_t*, std::size_t)
  ORMELLE_ORT_ENTRADA(GetTensorShapeElementCount, 64, Status*, const TensorTypeAndShapeInfo*, std::size_t*)
  ORMELLE_ORT_ENTRADA(GetTensorTypeAndShape, 65, Status*, const Value*, TensorTypeAndShapeInfo**)
  ORMELLE_ORT_ENTRADA(GetValueType, 67, Status*, const Value*, OnnxType*)
  ORMELLE_ORT_ENTRADA(CreateMemoryInfo, 68, Status*, const char*, AllocatorType, int, MemType, MemoryInfo**)
  ORMELLE_ORT_ENTRADA(AllocatorFree, 76, Status*, Allocator*, void*)
  ORMELLE_ORT_ENTRADA(AllocatorGetInfo, 77, Status*, const Allocator*, const MemoryInfo**)
  ORMELLE_ORT_ENTRADA(GetAllocatorWithDefaultOptions, 78, Status*, Allocator**)
  ORMELLE_ORT_ENTRADA(ReleaseEnv, 92, void, Env*)
  ORMELLE_ORT_ENTRADA(ReleaseStatus, 93, void, Status*)
  ORMELLE_ORT_ENTRADA(ReleaseMemoryInfo, 94, void, MemoryInfo*)
  ORMELLE_ORT_ENTRADA(ReleaseSession, 95, void, Session*)
  ORMELLE_ORT_ENTRADA(ReleaseValue, 96, void, Value*)
  ORMELLE_ORT_ENTRADA(ReleaseTypeInfo, 98, void, TypeInfo*)
  ORMELLE_ORT_ENTRADA(ReleaseTensorTypeAndShapeInfo, 99, void, TensorTypeAndShapeInfo*)
  ORMELLE_ORT_ENTRADA(ReleaseSessionOptions, 100, void, SessionOptions*)
  ORMELLE_ORT_ENTRADA(AddSessionConfigEntry, 130, Status*, SessionOptions*, const char*, const char*)
  ORMELLE_ORT_ENTRADA(GetTensorMemoryInfo, 194, Status*, const Value*, const MemoryInfo**)
  ORMELLE_ORT_ENTRADA(GetExecutionProviderApi, 195, Status*, const char*, std::uint32_t, const void**)
  ORMELLE_ORT_ENTRADA(MemoryInfoGetDeviceType, 225, void, const MemoryInfo*, MemoryInfoDeviceType*)
  ORMELLE_ORT_ENTRADA(SessionOptionsSetEpSelectionPolicy, 305, Status*, SessionOptions*, DevicePolicy)

 private:
  const Entrada* t_;
};

// A view of the DirectML provider table.
class DmlApi {
 public:
  explicit DmlApi(const void* tabela) : t_(static_cast<const Entrada*>(tabela)) {}

  ORMELLE_ORT_ENTRADA(SessionOptionsAppendExecutionProvider_DML2, 5, Status*, SessionOptions*, DmlDeviceOptions*)

 private:
  const Entrada* t_;
};

#undef ORMELLE_ORT_ENTRADA

}  // namespace restauro::ort
