/* A stand-in for the ONNX Runtime library, for the loading tests: its version
 * text is read from ORMELLE_TESTE_VERSAO_ORT at each call, and it offers no
 * API table. Built without ORT_FALSO_COM_BASE it does not export
 * OrtGetApiBase at all. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#ifdef ORT_FALSO_COM_BASE
typedef struct {
  const void* (*GetApi)(uint32_t versao);
  const char* (*GetVersionString)(void);
} BaseFalsa;

static const void* api_falsa(uint32_t versao) {
  (void)versao;
  return NULL;
}

static const char* versao_falsa(void) {
  const char* v = getenv("ORMELLE_TESTE_VERSAO_ORT");
  return v ? v : "1.21.0";
}

static const BaseFalsa base_falsa = {api_falsa, versao_falsa};

__attribute__((visibility("default"))) const BaseFalsa* OrtGetApiBase(void) { return &base_falsa; }
#else
__attribute__((visibility("default"))) int OrtGetApiBaseNao(void) { return 0; }
#endif
