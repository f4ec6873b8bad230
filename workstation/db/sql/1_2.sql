create or alter procedure PUSEREVENT (
    AAREAID integer,
    APORTID integer,
    ACTRLID integer,
    ADOORNUMB integer,
    AREADERNUMB integer,
    ACARDNUMBER varchar(50),
    APASSWORD varchar(10),
    ATIMESTAMP timestamp,
    AEVENTTYPE integer)
returns (
    EID integer)
as
declare variable DOORID integer;
declare variable USERID integer;
declare variable TEMP integer;
begin
  select count(*) from PORTS
    where P_ID = :APORTID and AREA_A_ID = :AAREAID
    into :TEMP;
  if (TEMP = 0) then
  begin
    EID = -1;
    exit;
  end

  select count(*) from CONTROLLERS
    where C_ID = :ACTRLID and PORTS_P_ID = :APORTID
    into :TEMP;
  if (TEMP = 0) then
  begin
    EID = -1;
    exit;
  end

  /* Two cards may share a number in one area: take the oldest. */
  if (char_length(ACARDNUMBER) < 11 and AEVENTTYPE <> 23 and AEVENTTYPE <> 24) then
    select first 1 CD_ID from USERS
      where CD_NUMBER = :ACARDNUMBER and AREA_A_ID = :AAREAID
      order by CD_ID
      into :USERID;
  if (USERID is null) then
    USERID = -1;

  select first 1 D_ID from DOORS
    where D_NUMB = :ADOORNUMB and CONTROLLERS_C_ID = :ACTRLID
    order by D_ID
    into :DOORID;

  EID = next value for G_E_ID;
  insert into EVENTS (E_ID, E_TIME, E_USER, E_MORE, E_READER, E_DOOR, E_TYPE, AREA_A_ID)
    values (:EID, :ATIMESTAMP, :USERID, :ACARDNUMBER, :AREADERNUMB, :DOORID, :AEVENTTYPE, :AAREAID);
  suspend;
end^
COMMIT WORK^

UPDATE VERSIONS SET V_HVERSION = 1, V_LVERSION = 2 WHERE V_NAME = 'DB'^
COMMIT WORK^
