<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" tiledversion="1.10.2" name="bench" tilewidth="16" tileheight="16" tilecount="8" columns="4">
 <properties>
  <property name="maybe_animation_id" value="7100"/>
  <property name="maybe_tileset_id" value="7200"/>
 </properties>
 <image source="../../sprites/spr_tiles.png" width="64" height="32"/>
</tileset>
