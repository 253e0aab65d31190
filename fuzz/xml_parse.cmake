tb_fuzz_target(xml_parse
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/xml_parse.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/hwlink/src/platform/XMLNode.cpp
  LIBS pugixml::pugixml)
