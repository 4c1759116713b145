# The model store: the download client, the manifest reader and the manifest
# built into the program.
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)

set(ORMELLE_MODELOS_JSON "${CMAKE_CURRENT_SOURCE_DIR}/modelos.json"
    CACHE FILEPATH "Model manifest built into the program")
set(ORMELLE_MODELOS_HOST "https://modelos.example.com"
    CACHE STRING "Address of the model host; the manifest's download base is <host>/ormelle/modelos/v1")

restauro_modulo(modelos FONTES modelos.cpp modelos/baixar.cpp LIGA CURL::libcurl OpenSSL::Crypto nlohmann_json::nlohmann_json
                TESTES_LIGA OpenSSL::SSL)

if(TARGET restauro_modelos)
  # @ORMELLE_MODELOS_HOST@ in the manifest becomes the host; line ends stay CRLF.
  configure_file("${ORMELLE_MODELOS_JSON}" "${CMAKE_CURRENT_BINARY_DIR}/manifesto/modelos.json"
                 @ONLY NEWLINE_STYLE CRLF)
  ormelle_embutir(ALVO restauro_modelos SIMBOLO modelos_manifesto
                  BASE "${CMAKE_CURRENT_BINARY_DIR}/manifesto" ARQUIVOS modelos.json)
endif()
