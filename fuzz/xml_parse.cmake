tb_fuzz_target(xml_parse
  ENTRY ${CMAKE_CURRENT_SOURCE_DIR}/xml_parse.cpp
  LIBS pugixml::pugixml)
